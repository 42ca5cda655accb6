"""How a run is kept apart from the host and from other runs: namespaces, the system call
filter, limits and a cgroup of its own."""

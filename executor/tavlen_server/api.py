"""The scripting API: the module "tavlen" as scripts see it, and one script's run in this
process."""

import json
import sys

SCRIPT_NAME = "<script>"
# What a run keeps of what its script prints, in characters, each print counting PRINT_COST
# more: past it prints are dropped and a last entry says how much, so that a script that prints
# without end still answers with its tests and changes.
PRINTS_LIMIT = 4 << 20
PRINT_COST = 16

def _text(value):
    return value if isinstance(value, str) else str(value)


class Pairs:
    """Ordered key and value pairs that read like a dictionary. A key may repeat: get returns
    the first value, get_all every one. Header and metadata keys match without regard to case."""

    def __init__(self, pairs=None, case_sensitive=True):
        self._case_sensitive = bool(case_sensitive)
        self._pairs = []
        self._frozen = False
        if pairs is None:
            return
        if isinstance(pairs, Pairs):
            items = pairs.pairs()
        elif isinstance(pairs, dict):
            items = list(pairs.items())
        else:
            items = []
            for item in pairs:
                item = list(item)
                key = item[0] if len(item) > 0 else ""
                value = item[1] if len(item) > 1 else ""
                items.append((key, value))
        for key, value in items:
            self._pairs.append((_text(key), _text(value)))

    def _fold(self, key):
        key = _text(key)
        return key if self._case_sensitive else key.lower()

    def _check_writable(self):
        if self._frozen:
            raise AttributeError("these pairs are read-only")

    def get(self, key, default=None):
        """The first value of the key, or default."""
        k = self._fold(key)
        for pk, pv in self._pairs:
            if self._fold(pk) == k:
                return pv
        return default

    def get_all(self, key):
        """Every value of the key, in order."""
        k = self._fold(key)
        return [pv for pk, pv in self._pairs if self._fold(pk) == k]

    def add(self, key, value):
        """Appends another value of the key."""
        self._check_writable()
        self._pairs.append((_text(key), _text(value)))

    def set(self, key, value):
        """Replaces every value of the key with this one (in the place of the first)."""
        self._check_writable()
        k = self._fold(key)
        out = []
        placed = False
        for pk, pv in self._pairs:
            if self._fold(pk) == k:
                if not placed:
                    out.append((pk, _text(value)))
                    placed = True
                continue
            out.append((pk, pv))
        if not placed:
            out.append((_text(key), _text(value)))
        self._pairs = out

    def remove(self, key):
        """Removes every value of the key; a missing key is fine."""
        self._check_writable()
        k = self._fold(key)
        self._pairs = [(pk, pv) for pk, pv in self._pairs if self._fold(pk) != k]

    def keys(self):
        """Each key once, in the order of first appearance."""
        seen = set()
        out = []
        for pk, _ in self._pairs:
            f = self._fold(pk)
            if f not in seen:
                seen.add(f)
                out.append(pk)
        return out

    def values(self):
        """The first value of each key."""
        return [self.get(k) for k in self.keys()]

    def items(self):
        """(key, first value) of each key."""
        return [(k, self.get(k)) for k in self.keys()]

    def pairs(self):
        """Every pair, duplicates included, in order."""
        return list(self._pairs)

    def to_dict(self):
        """A dictionary of each key's first value."""
        return dict(self.items())

    def __getitem__(self, key):
        k = self._fold(key)
        for pk, pv in self._pairs:
            if self._fold(pk) == k:
                return pv
        raise KeyError(key)

    def __setitem__(self, key, value):
        self.set(key, value)

    def __delitem__(self, key):
        if key not in self:
            raise KeyError(key)
        self.remove(key)

    def __contains__(self, key):
        k = self._fold(key)
        return any(self._fold(pk) == k for pk, _ in self._pairs)

    def __iter__(self):
        return iter(self.keys())

    def __len__(self):
        return len(self.keys())

    def __eq__(self, other):
        if isinstance(other, Pairs):
            return self._pairs == other._pairs
        return NotImplemented

    def __repr__(self):
        return "Pairs(%r)" % (self._pairs,)


def _as_pairs(value, case_sensitive):
    if isinstance(value, Pairs):
        return value
    return Pairs(value or [], case_sensitive=case_sensitive)


def _read_variables(text):
    try:
        parsed = json.loads(text)
    except (TypeError, ValueError):
        return text
    return parsed if isinstance(parsed, dict) else text


class GraphQLRequest:
    """The GraphQL part of a request."""

    def __init__(self, query="", variables=""):
        self.query = query
        self.variables = _read_variables(variables) if isinstance(variables, str) else variables

    def __repr__(self):
        return "GraphQLRequest(query=%r, variables=%r)" % (self.query, self.variables)


class Resolved:
    """The request with its variables filled in, as Tavlen sends it. Read-only."""

    __slots__ = ("url", "headers", "body", "query", "graphql")

    def __init__(self, data):
        data = data or {}
        headers = Pairs(data.get("headers") or [], case_sensitive=False)
        query = Pairs(data.get("query") or [], case_sensitive=True)
        headers._frozen = True
        query._frozen = True
        graphql = data.get("graphql")
        for name, value in (
            ("url", data.get("url", "")),
            ("headers", headers),
            ("body", data.get("body", "")),
            ("query", query),
            ("graphql", GraphQLRequest(graphql.get("query", ""), graphql.get("variables", ""))
             if graphql is not None else None),
        ):
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        raise AttributeError("the resolved request is read-only")

    def __delattr__(self, name):
        raise AttributeError("the resolved request is read-only")

    def json(self):
        """The body parsed as JSON."""
        return json.loads(self.body)


class Request:
    """The request. A pre-request script may change it for this send only."""

    def __init__(self, data, protocol="http"):
        data = data or {}
        self.protocol = protocol
        self.url = data.get("url", "")
        self.method = data.get("method", "")
        self.headers = data.get("headers") or []
        self.body = data.get("body", "")
        self.query = data.get("query") or []
        self.path_params = dict(data.get("path_params") or {})
        graphql = data.get("graphql")
        self.graphql = (GraphQLRequest(graphql.get("query", ""), graphql.get("variables", ""))
                        if graphql is not None else None)
        resolved = data.get("resolved")
        self.resolved = Resolved(resolved) if resolved is not None else None

    @property
    def headers(self):
        return self._headers

    @headers.setter
    def headers(self, value):
        self._headers = _as_pairs(value, case_sensitive=False)

    # gRPC metadata and headers are one list.
    metadata = headers

    @property
    def query(self):
        return self._query

    @query.setter
    def query(self, value):
        self._query = _as_pairs(value, case_sensitive=True)

    def json(self):
        """The body parsed as JSON."""
        return json.loads(self.body)

    def set_json(self, value):
        """Replaces the body with the value written as JSON."""
        self.body = json.dumps(value)

    def __repr__(self):
        return "Request(%s %s)" % (self.method, self.url)


class Cookie:
    """A cookie of the response."""

    def __init__(self, data):
        data = data or {}
        self.name = data.get("name", "")
        self.value = data.get("value", "")
        self.domain = data.get("domain", "")
        self.path = data.get("path", "")
        self.expires = data.get("expires", "")
        self.secure = bool(data.get("secure", False))
        self.http_only = bool(data.get("http_only", False))

    def __repr__(self):
        return "Cookie(%s=%s)" % (self.name, self.value)


class Response:
    """The response a post-request script sees; for gRPC status_code is the gRPC code."""

    def __init__(self, data, protocol="http"):
        data = data or {}
        self.protocol = protocol
        self.status_code = int(data.get("status_code", 0))
        self.status = data.get("status", "")
        self.headers = Pairs(data.get("headers") or [], case_sensitive=False)
        self.text = data.get("body", "")
        self.body = self.text
        self.elapsed_ms = float(data.get("elapsed_ms", 0))
        self.size = int(data.get("size", 0))
        self.error = data.get("error") or None
        self.cookies = [Cookie(c) for c in data.get("cookies") or []]
        self.metadata = Pairs(data.get("metadata") or [], case_sensitive=False)
        self.trailers = Pairs(data.get("trailers") or [], case_sensitive=False)

    @property
    def ok(self):
        """A 2xx status, or gRPC code 0."""
        if self.protocol == "grpc":
            return self.status_code == 0
        return 200 <= self.status_code < 300

    def json(self):
        """The body parsed as JSON."""
        return json.loads(self.text)

    def _graphql_field(self, name):
        try:
            body = json.loads(self.text)
        except ValueError:
            return None
        return body.get(name) if isinstance(body, dict) else None

    @property
    def data(self):
        """The "data" field of a GraphQL answer."""
        return self._graphql_field("data")

    @property
    def errors(self):
        """The "errors" field of a GraphQL answer."""
        return self._graphql_field("errors")

    def cookie(self, name, default=None):
        """The value of the named cookie, or default."""
        for c in self.cookies:
            if c.name == name:
                return c.value
        return default

    def __repr__(self):
        return "Response(%d %s)" % (self.status_code, self.status)


def _json_value(value):
    """The value as it travels in env_set: itself when JSON can hold it, else its text."""
    try:
        json.dumps(value, allow_nan=False)
        return value
    except (TypeError, ValueError):
        return str(value)


def _env_text(value):
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    return json.dumps(value, separators=(",", ":"), sort_keys=True)


class Env:
    """The active environment. Values that are not text are stored as JSON."""

    def __init__(self, name, values, run):
        self._name = name
        self._values = dict(values or {})
        self._run = run

    @property
    def name(self):
        return self._name

    def get(self, key, default=None):
        """The value of the key, or default."""
        return self._values.get(key, default)

    def set(self, key, value):
        """Sets the key; saved to the environment after the script."""
        key = _text(key)
        value = _json_value(value)
        self._values[key] = _env_text(value)
        self._run.env_set[key] = value
        if key in self._run.env_unset:
            self._run.env_unset.remove(key)

    def unset(self, key):
        """Removes the key."""
        key = _text(key)
        self._values.pop(key, None)
        self._run.env_set.pop(key, None)
        if key not in self._run.env_unset:
            self._run.env_unset.append(key)

    def all(self):
        """Every value, as a dictionary."""
        return dict(self._values)

    def __getitem__(self, key):
        return self._values[key]

    def __setitem__(self, key, value):
        self.set(key, value)

    def __delitem__(self, key):
        if key not in self._values:
            raise KeyError(key)
        self.unset(key)

    def __contains__(self, key):
        return key in self._values

    def __repr__(self):
        return "Env(%r)" % (self._name,)


class _Skip(BaseException):
    """Ends a pre-request script without sending; not an Exception, so scripts don't catch it."""

    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


def _describe(exc):
    text = str(exc)
    return "%s: %s" % (type(exc).__name__, text) if text else type(exc).__name__


class _Run:
    """What one run collects while its script runs."""

    def __init__(self, run):
        self.phase = run.get("phase") or "pre"
        self.protocol = run.get("protocol") or "http"
        self.prints = []
        self.tests = []
        self.env_set = {}
        self.env_unset = []
        self.pending = []  # text written to sys.stdout since the last print entry
        self.room = PRINTS_LIMIT
        self.dropped_prints = 0
        self.dropped_chars = 0
        # Called with each print kept, as it is kept: a run that ends before it answers keeps
        # its prints so far that way.
        self.on_print = None

    def keep(self, text):
        """What of text fits the room left, counted against it; the rest is counted as dropped."""
        if len(text) <= self.room:
            self.room -= len(text)
            return text
        kept = text[:self.room]
        self.dropped_chars += len(text) - len(kept)
        self.room = 0
        return kept

    def add_print(self, text):
        self.flush_stdout()
        if text.endswith("\n"):
            text = text[:-1]
        self._append(text)

    def print_pieces(self, texts, sep, end):
        """A print of texts joined by sep and ended by end; a large one is cut as it is joined,
        so that it costs no copy of what is dropped."""
        size = sum(map(len, texts)) + len(sep) * max(0, len(texts) - 1) + len(end)
        if size <= self.room:
            return self.add_print(sep.join(texts) + end)
        self.flush_stdout()
        pieces = []
        for i, text in enumerate(texts):
            if i:
                pieces.append(sep)
            pieces.append(text)
        pieces.append(end[:-1] if end.endswith("\n") else end)
        total = sum(map(len, pieces))
        if self.room < PRINT_COST:
            self.dropped_prints += 1
            self.dropped_chars += total
            return None
        self.room -= PRINT_COST
        kept = []
        for piece in pieces:
            if not self.room:
                break
            kept.append(piece[:self.room])
            self.room -= len(kept[-1])
        text = "".join(kept)
        self.dropped_chars += total - len(text)
        self.prints.append(text)
        if self.on_print is not None:
            self.on_print(text)
        return None

    def write_stdout(self, text):
        if self.room:
            self.pending.append(self.keep(text))
        else:
            self.dropped_chars += len(text)

    def flush_stdout(self):
        if self.pending:
            text = "".join(self.pending)
            self.pending = []
            if text.endswith("\n"):
                text = text[:-1]
            self._append(text)

    def _append(self, text):
        if self.room < PRINT_COST:
            self.dropped_prints += 1
            self.dropped_chars += len(text)
            return
        self.room -= PRINT_COST
        self.prints.append(self.keep(text))
        if self.on_print is not None:
            self.on_print(self.prints[-1])

    def print_list(self):
        """The prints, with a last one that says what was dropped past PRINTS_LIMIT."""
        self.flush_stdout()
        if self.dropped_prints or self.dropped_chars:
            where = (" in %d more prints" % self.dropped_prints if self.dropped_prints > 1 else
                     " in 1 more print" if self.dropped_prints else "")
            self.prints.append("[%d more characters%s were dropped: a run keeps the first %d "
                               "characters of what it prints]"
                               % (self.dropped_chars, where, PRINTS_LIMIT))
            self.dropped_prints = self.dropped_chars = 0
        return self.prints


class _Stdout:
    """sys.stdout of a script: what it writes becomes print entries."""

    def __init__(self, run):
        self._run = run

    def write(self, text):
        self._run.write_stdout(_text(text))
        return len(text)

    def flush(self):
        pass

    def isatty(self):
        return False

    @property
    def buffer(self):
        return _StdoutBytes(self)


class _StdoutBytes:
    """sys.stdout.buffer of a script: bytes are read as UTF-8, invalid ones as U+FFFD."""

    def __init__(self, text):
        self._text = text

    def write(self, data):
        self._text.write(bytes(data).decode("utf-8", "replace"))
        return len(data)

    def flush(self):
        pass


def new_module(run_data, run):
    """The module "tavlen" of one run."""
    import types

    module = types.ModuleType("tavlen", "The Tavlen scripting API, available as the global tavlen.")
    phase = run.phase
    protocol = run.protocol
    request = Request(run_data.get("request"), protocol)
    response_data = run_data.get("response")
    response = Response(response_data, protocol) if response_data is not None else None
    environment = run_data.get("environment") or {}
    env = Env(environment.get("name", ""), environment.get("vars") or {}, run)

    def get_env(key, default=None):
        """The value of a variable of the active environment, or default."""
        return env.get(key, default)

    def set_env(key, value):
        """Sets a variable of the active environment."""
        env.set(key, value)

    def unset_env(key):
        """Removes a variable of the active environment."""
        env.unset(key)

    def log(*args, sep=" "):
        """Prints the arguments, joined by sep, to the request timeline."""
        run.add_print((" " if sep is None else sep).join(_text(a) for a in args))

    def skip(reason=""):
        """Stops the script and does not send the request (pre-request scripts only)."""
        if phase != "pre":
            raise RuntimeError("skip() works only in a pre-request script")
        raise _Skip(_text(reason))

    def run_test(name, fn):
        try:
            fn()
        except Exception as exc:  # noqa: BLE001 - every failure of a test is its result
            run.tests.append({"name": name, "passed": False, "error": _describe(exc)})
            return False
        run.tests.append({"name": name, "passed": True})
        return True

    def test(name, fn=None):
        """Runs a named test function and records whether it passed; with a name alone it is a
        decorator."""
        if fn is None and callable(name):
            run_test(name.__name__, name)
            return name
        if fn is None:
            def decorate(f):
                run_test(_text(name), f)
                return f
            return decorate
        return run_test(_text(name), fn)

    for cls in (Pairs, GraphQLRequest, Resolved, Request, Cookie, Response, Env):
        setattr(module, cls.__name__, cls)
    module.phase = phase
    module.protocol = protocol
    module.request = request
    module.response = response
    module.env = env
    module.on_response = None
    for fn in (get_env, set_env, unset_env, log, skip, test):
        setattr(module, fn.__name__, fn)
    return module


def _changes(request, snapshot):
    """The members of the request that differ from the snapshot."""
    snapshot = snapshot or {}
    out = {}
    for key in ("url", "method", "body"):
        value = _text(getattr(request, key))
        if value != snapshot.get(key, ""):
            out[key] = value
    for key in ("headers", "query"):
        now = [list(p) for p in getattr(request, key).pairs()]
        if now != [[p[0] if len(p) > 0 else "", p[1] if len(p) > 1 else ""]
                   for p in snapshot.get(key) or []]:
            out[key] = now
    params = {_text(k): _text(v) for k, v in (request.path_params or {}).items()}
    if params != (snapshot.get("path_params") or {}):
        out["path_params"] = params
    graphql = snapshot.get("graphql")
    if graphql is not None and request.graphql is not None:
        changes = {}
        if _text(request.graphql.query) != graphql.get("query", ""):
            changes["query"] = _text(request.graphql.query)
        variables = request.graphql.variables
        before = graphql.get("variables", "")
        if isinstance(variables, str):
            if variables != before:
                changes["variables"] = variables
        elif variables != _read_variables(before):
            changes["variables"] = json.dumps(variables)
        if changes:
            out["graphql"] = changes
    return out


def _bound_met(exc, bounds):
    """The text of the run's bound an error comes from (see workers), or None."""
    import errno

    def said(name):
        text = bounds.get(name)
        return text() if callable(text) else text

    if isinstance(exc, MemoryError) or (isinstance(exc, OSError) and exc.errno == errno.ENOMEM):
        return said("memory")
    if isinstance(exc, RuntimeError) and str(exc) == "can't start new thread":
        return said("threads")
    if isinstance(exc, OSError) and exc.errno == errno.EMFILE:
        return said("descriptors")
    # A fork the run's init refused answers EAGAIN, as the kernel's own task limit does.
    if (isinstance(exc, OSError) and exc.errno == errno.EAGAIN and "refused" in bounds
            and bounds["refused"]()):
        return said("processes")
    return None


def _script_error(exc, source, bounds=None):
    import linecache
    import traceback

    linecache.cache[SCRIPT_NAME] = (len(source), None, source.splitlines(True), SCRIPT_NAME)
    frames = [f for f in traceback.extract_tb(exc.__traceback__) if f.filename == SCRIPT_NAME]
    line = frames[-1].lineno if frames else 0
    message = str(exc)
    if isinstance(exc, SyntaxError) and exc.filename == SCRIPT_NAME:
        line = exc.lineno or 0
        message = exc.msg or ""
    bound = _bound_met(exc, bounds or {})
    if bound:
        message = "%s: %s" % (message, bound) if message else bound
    text = ""
    if frames:
        text = "Traceback (most recent call last):\n" + "".join(traceback.format_list(frames))
    if bound:
        # The console shows the traceback: its last line says the bound too.
        text += "%s: %s\n" % (type(exc).__name__, message)
    else:
        text += "".join(traceback.format_exception_only(type(exc), exc))
    error = {"type": type(exc).__name__, "message": message}
    if line:
        error["line"] = line
    if text:
        error["traceback"] = text
    return error


def run_script(run_data, bounds=None, on_print=None):
    """Runs one script in this process and returns its result record. bounds holds what its
    error says of the run's bounds it met (see workers); on_print is called with each print as it
    is kept, in this process only (not in processes the script forks)."""
    import builtins
    import os
    import types

    run = _Run(run_data)
    if on_print is not None:
        run.on_print = on_print
        os.register_at_fork(after_in_child=lambda: setattr(run, "on_print", None))
    module = new_module(run_data, run)
    source = run_data.get("script") or ""
    result = {"request": None, "env_set": {}, "env_unset": [], "prints": [], "tests": [],
              "skip": False, "skip_reason": "", "error": None}

    real_print = builtins.print

    def script_print(*args, sep=" ", end="\n", file=None, flush=False):
        if file is not None and file is not sys.stdout:
            return real_print(*args, sep=sep, end=end, file=file, flush=flush)
        sep = " " if sep is None else sep
        end = "\n" if end is None else end
        run.print_pieces([_text(a) for a in args], sep, end)

    saved_stdout = sys.stdout
    sys.modules["tavlen"] = module
    builtins.print = script_print
    builtins.request = module.request
    builtins.response = module.response
    builtins.tavlen = module
    sys.stdout = _Stdout(run)
    # The script is the program's __main__, so that what pickle finds by name there (a function
    # handed to a multiprocessing pool) is the script's own.
    main = types.ModuleType("__main__")
    main.__builtins__ = builtins
    namespace = main.__dict__
    saved_main = sys.modules.get("__main__")
    sys.modules["__main__"] = main
    try:
        code = compile(source, SCRIPT_NAME, "exec")
        exec(code, namespace)  # noqa: S102 - running the user's script is the job
        if run.phase == "post":
            hook = namespace.get("on_response") or module.on_response
            if callable(hook):
                hook(module.response)
    except _Skip as stop:
        result["skip"] = True
        result["skip_reason"] = stop.reason
    except SystemExit as stop:
        if stop.code not in (None, 0):
            result["error"] = _script_error(stop, source)
    except BaseException as exc:  # noqa: BLE001 - the script's failure is its result
        result["error"] = _script_error(exc, source, bounds)
    finally:
        sys.stdout = saved_stdout
        builtins.print = real_print
        sys.modules["__main__"] = saved_main
    run.flush_stdout()

    if run.phase == "pre":
        result["request"] = _changes(module.request, run_data.get("request"))
    result["env_set"] = run.env_set
    result["env_unset"] = run.env_unset
    result["prints"] = run.print_list()
    result["tests"] = run.tests
    return result


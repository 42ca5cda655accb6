#pragma once

#include <mutex>
#include <string>

#include "base/background.hpp"
#include "base/context.hpp"

namespace tavlen::sender {

// Whose a send, test run or trigger chain is: the workspace that owns its requests, whose trust
// its scripts run under, and a context that ends when the user leaves that workspace or the
// program quits, ending its scripts and the steps still ahead of it.
struct Owner {
  std::string Workspace;  // real folder; empty: no workspace, so no script is trusted
  base::Context Context = base::BackgroundContext();
};

// The owner of the sends that start now. The application enters each workspace it opens;
// entering one ends the context of the one before. Any thread may call it.
class Owners {
 public:
  Owner Current() const;
  void Enter(std::string workspace);

 private:
  mutable std::mutex mu_;
  Owner current_;         // guarded by mu_
  bool entered_ = false;  // guarded by mu_
};

}  // namespace tavlen::sender

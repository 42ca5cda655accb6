#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {

// Two list editors that own no data: each change is reported as the whole new list, which the
// caller passes back in the next frame.

struct pathListData {
  std::vector<std::string> paths;
  std::function<void(const std::vector<std::string>&)> onPaths;
  std::function<void()> onAdd;
  std::string addLabel;
  std::string emptyText;
  icons::Icon icon;
  bool noAdd = false;
};

struct tagData {
  std::vector<std::string> tags;
  std::function<void(const std::vector<std::string>&)> onTags;
};
// What the tag editor keeps under its id: the text in its input.
struct tagState {
  std::string draft;
};

// Rows of middle-cut paths with remove buttons ("<id>-rm-<i>") and an add button ("<id>-add").
NodePtr PathList(std::string id, std::vector<std::string> paths);
// Removable chips ("<id>-chip-<tag>") and an input ("<id>-in") that adds a tag on Enter.
NodePtr TagEdit(std::string id, std::vector<std::string> tags);

layout::ElementPtr layoutPathList(Node& n, Ctx& ctx);
layout::ElementPtr layoutTagEdit(Node& n, Ctx& ctx);

}  // namespace zelk::ui

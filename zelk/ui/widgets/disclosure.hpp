#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {

// A title line with a chevron over a body shown while open. The caller owns the open state: it
// passes it with Open every frame and hears each request for the opposite through OnToggle.
struct disclosureData {
  std::string title;
  ViewPtr body;
  bool open = false;
};

struct disclosureState : focusFlag {
  bool hovered = false;
  // Asks for the opposite of the open state of the frame that built it.
  std::function<void()> toggle;
  Ctx* ctx = nullptr;

  // A typed space or line feed asks once per character.
  void HandleText(const std::vector<char32_t>& text) override;
};

struct AccordionItem {
  std::string ID;
  std::string Title;
  ViewPtr Body;
};

struct accordionData {
  std::vector<AccordionItem> items;
  std::map<std::string, bool> openIDs;
  // Kept for the caller; which sections are open is always what openIDs says.
  bool exclusive = false;
  std::function<void(const std::string& id, bool open)> onToggle;
};

NodePtr Disclosure(std::string id, std::string title, ViewPtr body);
// A column of disclosures, one per section, with ids "<id>-<section ID>".
NodePtr Accordion(std::string id, std::vector<AccordionItem> sections);

layout::ElementPtr layoutDisclosure(Node& n, Ctx& ctx);
layout::ElementPtr layoutAccordion(Node& n, Ctx& ctx);

}  // namespace zelk::ui

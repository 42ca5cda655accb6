#include "ui/pages/git.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;

zui::ViewPtr Git::commitBar(zui::Ctx&) { return nullptr; }

zui::ViewPtr Git::remoteActions(zui::Ctx&) { return nullptr; }

zui::ViewPtr Git::commitHeader(zui::Ctx&) { return nullptr; }

void Git::initRepo() {}

void Git::confirmDiscard(const gitx::Change&) {}

}  // namespace tavlen::pages

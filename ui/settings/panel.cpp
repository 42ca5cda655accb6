/*
 * Carries one round of editing the global configuration: Prepare copies the stored one into the
 * draft, the rows write to the draft through field pointers, and Save hands it back whole. Prepare
 * has to run before the first Layout, or the rows show a draft that was never loaded. Changes to
 * the look go out through onAppearance as a complete spec, and since the store is untouched until
 * Save, Cancel can undo them by sending the stored spec the same way. The notes about numbers are
 * kept by row id in the panel, because Layout builds the rows anew each time.
 */
#include "ui/settings/panel.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "base/format.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/navbar.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/range_controls.hpp"

namespace tavlen::settings {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

// scripts and prefs are plain pointers the panel does not own, so both must outlive it; lang is
// shared.
std::unique_ptr<Panel> Panel::New(std::shared_ptr<langsrv::Service> lang,
                                  scriptsrv::Service* scripts,
                                  std::function<void(const std::string& id)> install,
                                  std::function<void(const domain::GlobalConfigSpec&)> onAppearance,
                                  prefs::Manager* prefs) {
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<Panel> p(new Panel());
  p->lang = std::move(lang);
  p->scripts = scripts;
  p->install = std::move(install);
  p->onAppearance = std::move(onAppearance);
  p->prefs = prefs;
  return p;
}

prefs::Manager& Panel::store() const { return prefs ? *prefs : prefs::GetInstance(); }

void Panel::SetSecrets(secretui::Deps deps) { secrets = std::move(deps); }

void Panel::Prepare() {
  draft = store().GetGlobalConfig();
  domain::GlobalConfigSpec& s = draft.Spec;
  // Values the forms cannot show become the ones the program applies.
  if (s.General.UIFontSize <= 0) s.General.UIFontSize = 14;
  if (s.Editor.FontSize <= 0) s.Editor.FontSize = 12;
  // A value out of range is replaced in the draft itself, so Save writes the replacement even
  // without an edit: a stored port of 70000 becomes 9090, and a flow limit of 0 becomes 5000.
  s.Proxy.Port = s.Proxy.ListenPort();
  s.Proxy.MaxFlows = s.Proxy.FlowLimit();
  s.Proxy.MaxBodyMb = s.Proxy.BodyLimitBytes() / 1048576;
  s.Proxy.MaxMemoryMb = s.Proxy.MemoryLimitBytes() / 1048576;
  fillLanguageServers();
  notes.clear();
  // The replacements above may already differ from the file, but they are not the user's edits and
  // do not count as changes.
  dirty = false;
  pathWarn = false;
  category = catGeneral;
}

void Panel::fillLanguageServers() {
  // The list comes back complete and in the built-in order, with the user's entries in place: a
  // lone disabled "python" stays disabled, gets its command filled in and is joined by the other
  // servers.
  draft.Spec.LanguageServers.Servers = langsrv::Effective(draft.Spec.LanguageServers.Servers);
}

void Panel::LoadDefaults() {
  draft = domain::GetDefaultGlobalConfig();
  // Comes before the preview, which sends the server list along with the rest. The category is
  // left alone, so the user stays on the same page.
  fillLanguageServers();
  notes.clear();
  mark();
  previewAppearance();
}

void Panel::Cancel() {
  // Reads the store and not the draft; the draft keeps its edits until the next Prepare.
  if (onAppearance) onAppearance(store().GetGlobalConfig().Spec);
}

base::Status Panel::Save() { return store().UpdateGlobalConfig(draft); }

void Panel::previewAppearance() {
  if (onAppearance) onAppearance(draft.Spec);
}

zui::FormItem Panel::numberRow(std::string id, std::string label, std::string desc, double shown,
                               int64_t* field, double lo, double hi, double step,
                               std::function<void()> changed) {
  // id is copied, not moved, since both callbacks and the lookup below still need it.
  zui::FormItem row = zui::FormNumber(id, std::move(label), std::move(desc), shown, lo, hi, step,
                                      [this, id, field, changed = std::move(changed)](double v) {
                                        // Numbers are stored truncated toward zero.
                                        const auto whole = static_cast<int64_t>(std::trunc(v));
                                        // 12.9 is stored as 12 and noted. With whole bounds of
                                        // zero or more, truncating a value in range cannot take it
                                        // below lo.
                                        if (static_cast<double>(whole) != v) {
                                          notes[id] =
                                              base::Sprintf("%s is not a whole number: set to %d",
                                                            zui::formatStepper(v), whole);
                                        }
                                        *field = whole;
                                        mark();
                                        if (changed) changed();
                                      });
  row.OnNote = [this, id](const std::string& note) {
    if (note.empty()) {
      notes.erase(id);
    } else {
      notes[id] = note;
    }
  };
  // Puts the note back on the freshly built row; without this it would vanish at the next layout.
  if (auto it = notes.find(id); it != notes.end()) row.Note = it->second;
  return row;
}

int64_t Panel::selectIndex(const std::vector<zui::SelectOption>& options,
                           const std::string& value) {
  // The first match wins. The 0 returned below also stands for no match or an empty list, so it
  // does not prove that the value was found.
  for (size_t i = 0; i < options.size(); i++) {
    if (options[i].Value == value) return static_cast<int64_t>(i);
  }
  return 0;
}

zui::ViewPtr Panel::wrapped(const zelk::theme::Theme&, std::string text) {
  return zui::Row(zui::Paragraph(std::move(text))
                      ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted))
                      ->Grow(1))
      ->Grow(0);
}

std::vector<zui::SelectOption> Panel::zelkThemeOptions() {
  std::vector<std::string> names = zelk::theme::Names();
  // Added only when missing, to avoid a duplicate, and before the sort, so that it takes its
  // alphabetical place.
  if (std::find(names.begin(), names.end(), "system") == names.end()) names.push_back("system");
  std::sort(names.begin(), names.end());
  std::vector<zui::SelectOption> out;
  out.reserve(names.size());
  for (std::string& n : names) out.push_back({n, n});
  return out;
}

zui::ViewPtr Panel::Layout(zui::Ctx& ctx) {
  const zelk::theme::Theme& th = *ctx.Theme();
  // The order must follow the category enum, because the index of the clicked item is stored as
  // the category.
  static const std::vector<zui::NavItem> kItems = {
      {"general", "General", icons::House},
      {"appearance", "Appearance", icons::Palette},
      {"scripting", "Scripting", icons::Terminal},
      {"editor", "Editor", icons::Pen},
      {"language-servers", "Language servers", icons::Code},
      {"security", "Security", icons::Lock},
      {"data", "Data", icons::Folder},
      {"proxy", "Proxy", icons::Radar},
  };
  const int shown = category < 0 || category > 7 ? catGeneral : category;
  auto nav =
      zui::Nav("settings-nav", zui::NavVertical, zui::NavIconLabel, kItems)
          ->Selected(shown)
          // Room for the longest label at the text size chosen.
          ->Width(std::max(200.0f, zui::NavWidth(zui::NavIconLabel, kItems, ctx.Text())))
          ->OnSelectItem([this](int64_t i, const std::string&) { category = static_cast<int>(i); });
  return zui::Row(nav, zui::VLine(th.Stroke.Thin, th.Border),
                  zui::Scroll("settings-form", form(ctx))->Grow(1))
      ->Align(zelk::layout::Align::Stretch)
      ->Grow(1)
      ->Background(zui::TokenSurface);
}

std::string shortDate(base::Time t) {
  // floor rounds toward the past, so half a second before the epoch gives -1 and not 0, which
  // keeps early times on the right day.
  const std::time_t secs = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  std::tm tm{};
  if (::localtime_r(&secs, &tm) == nullptr) return "";
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // tm_mon counts from 0 and tm_year from 1900: 5 March 2024 arrives as 5, 2 and 124.
  return std::to_string(tm.tm_mday) + " " + kMonths[tm.tm_mon] + " " +
         std::to_string(tm.tm_year + 1900);
}

}  // namespace tavlen::settings

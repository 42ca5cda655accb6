/*
 * Checks how the Deps record routes errors, toasts and state reports, and that CopyRequest,
 * CopyCollection and CopyEnv give copies that can be edited apart from their source. Deps is
 * driven through two recording hosts, or through its Report callbacks, which are preferred when
 * set. The copy tests change the copy after comparing it, then look at the source for a trace of
 * the change.
 */
#include "ui/container/container.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tavlen::ui::container {
namespace {

using namespace std::chrono_literals;

// Hosts that record what they were asked to show.
struct recordingDialogs : zelk::ui::DialogHost {
  struct shown {
    std::string title, message;
    bool onOK;
  };
  std::vector<shown> errors;
  bool Open() override { return !errors.empty(); }
  zelk::layout::ElementPtr Layout(zelk::ui::Ctx&) override { return nullptr; }
  void ShowError(std::string_view title, std::string_view message,
                 std::function<void()> onOK) override {
    // The views are turned into strings here because the text they point at need not outlive the
    // call. Of onOK just its presence is kept; it is not run.
    errors.push_back({std::string(title), std::string(message), static_cast<bool>(onOK)});
  }
};

struct recordingToasts : zelk::ui::ToastHost {
  struct shown {
    std::string message;
    zelk::ui::ToastVariant variant;
    std::chrono::nanoseconds duration;
  };
  std::vector<shown> toasts;
  zelk::layout::ElementPtr Layout(zelk::ui::Ctx&) override { return nullptr; }
  void Show(std::string_view message, zelk::ui::ToastVariant variant,
            std::chrono::nanoseconds duration) override {
    toasts.push_back({std::string(message), variant, duration});
  }
  void Notify(zelk::ui::ToastOpts) override {}
  void Dismiss(std::string_view) override {}
  bool Showing(std::string_view) const override { return false; }
};

TEST(Deps, FallsBackToTheWindowsDialogsAndToasts) {
  recordingDialogs dialogs;
  recordingToasts toasts;
  Deps d;
  d.Dialogs = [&] { return &dialogs; };
  d.Toasts = [&] { return &toasts; };
  d.ReportDirty(true);  // nothing set: nothing happens
  d.ReportTitle("t");
  d.WakeNow();

  d.ShowError(base::Error("disk full"));
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].title, "Error");
  EXPECT_EQ(dialogs.errors[0].message, "disk full");
  // An empty optional and an Ok status both count as no error, so callers can pass a result
  // straight on; the environment editor's ShowError(Save()) relies on this.
  d.ShowError(std::optional<base::Error>());
  d.ShowError(base::Ok());
  EXPECT_EQ(dialogs.errors.size(), 1u) << "no error shows nothing";

  d.Toast("Saved");
  ASSERT_EQ(toasts.toasts.size(), 1u);
  EXPECT_EQ(toasts.toasts[0].message, "Saved");
  EXPECT_EQ(toasts.toasts[0].variant, zelk::ui::ToastVariant::Info);
  // Toast was called with the message alone, so Info and three seconds are its defaults.
  EXPECT_EQ(toasts.toasts[0].duration, 3s);

  // The bound forms act on their own copy of the record.
  auto toast = d.ToastFunc();
  // Clearing the host after ToastFunc was taken tells the two apart: the bound toast still reaches
  // it and makes the count 2, while d itself has nowhere to show "dropped".
  d.Toasts = nullptr;
  toast("bound");
  EXPECT_EQ(toasts.toasts.size(), 2u);
  d.Toast("dropped");
  EXPECT_EQ(toasts.toasts.size(), 2u);
}

TEST(Deps, ReportCallbacksWinAndMissingHostsDropQuietly) {
  recordingDialogs dialogs;
  std::vector<std::string> seen;
  Deps d;
  d.Dialogs = [&] { return &dialogs; };
  d.Report.Error = [&](const base::Error& e) { seen.push_back("error " + e.Message()); };
  d.Report.Toast = [&](const std::string& m) { seen.push_back("toast " + m); };
  d.Report.Dirty = [&](bool v) { seen.push_back(v ? "dirty" : "clean"); };
  d.Report.Title = [&](const std::string& t) { seen.push_back("title " + t); };
  d.Wake = [&] { seen.push_back("wake"); };
  d.ShowErrorFunc()(base::Error("x"));
  d.ReportDirtyFunc()(true);
  d.ReportTitleFunc()("T");
  d.WakeNowFunc()();
  d.Toast("hi");
  EXPECT_EQ(seen, (std::vector<std::string>{"error x", "dirty", "title T", "wake", "toast hi"}));
  // Dialogs was set too, yet stays empty: Report.Error replaces the dialog instead of adding to
  // it.
  EXPECT_TRUE(dialogs.errors.empty());

  Deps bare;
  bare.ShowError(base::Error("nowhere"));
  bare.Toast("nowhere");
  // A host function that is set but returns null is a different case from one left unset; both
  // must pass without a crash.
  bare.Dialogs = [] { return static_cast<zelk::ui::DialogHost*>(nullptr); };
  bare.ShowError(base::Error("no host"));
}

TEST(Copies, ShareNothingWithTheSource) {
  EXPECT_FALSE(CopyRequest(nullptr));
  EXPECT_FALSE(CopyCollection(nullptr));
  EXPECT_FALSE(CopyEnv(nullptr));

  domain::Request src = domain::NewHTTPRequest("r");
  // With the request part removed, CopyRequest must still fill in an empty one, so that code
  // editing the copy can use it without a null check. The source keeps its missing part.
  src.Spec.HTTP->Request.reset();
  src.Spec.HTTP->Responses.push_back({});
  src.CollectionID = "c1";
  auto copy = CopyRequest(&src);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->MetaData.ID, src.MetaData.ID);
  EXPECT_EQ(copy->CollectionID, "c1");
  ASSERT_TRUE(copy->Spec.HTTP->Request) << "an empty request part";
  EXPECT_EQ(copy->Spec.HTTP->Responses, src.Spec.HTTP->Responses);
  copy->Spec.HTTP->Request->Headers.push_back({"h", "X-A", "1", true});
  EXPECT_FALSE(src.Spec.HTTP->Request);

  domain::Request withPart = domain::NewHTTPRequest("p");
  const auto headersBefore = withPart.Spec.HTTP->Request->Headers;
  auto second = CopyRequest(&withPart);
  EXPECT_EQ(*second, withPart);
  second->Spec.HTTP->Request->Headers.push_back({"h", "X-B", "2", true});
  EXPECT_EQ(withPart.Spec.HTTP->Request->Headers, headersBefore);

  domain::Collection col = domain::NewCollection("c");
  col.Spec.Requests.push_back(withPart);
  auto ccopy = CopyCollection(&col);
  ASSERT_TRUE(ccopy);
  EXPECT_EQ(ccopy->MetaData.ID, col.MetaData.ID);
  EXPECT_EQ(ccopy->Spec.Requests, col.Spec.Requests);
  ccopy->Spec.Headers.push_back({"h", "X-C", "3", true});
  EXPECT_TRUE(col.Spec.Headers.empty());

  domain::Environment env = domain::NewEnvironment("e");
  env.Spec.Values.push_back({"v1", "host", "a", true});
  auto ecopy = CopyEnv(&env);
  ASSERT_TRUE(ecopy);
  EXPECT_EQ(ecopy->MetaData.ID, env.MetaData.ID);
  EXPECT_EQ(ecopy->Spec.Values[0].ID, "v1");
  // Changes an element that exists in both, which would show through if the values were shared.
  ecopy->Spec.Values[0].Value = "b";
  EXPECT_EQ(env.Spec.Values[0].Value, "a");
}

}  // namespace
}  // namespace tavlen::ui::container

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/thread.hpp"
#include "internal/domain/request.hpp"
#include "internal/mitm/service.hpp"
#include "tests/support/held_port.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/graphql/graphql.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/scriptsrv/service.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/layout/paint.hpp"
#include "zelk/render/renderer.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/uitest/driver.hpp"

// Last: GLFW's header pulls in GL.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// The road a user walks in one sitting, in this process on the real text engine and renderer in
// a window under Xvfb: every page opened, one HTTP, GraphQL, gRPC and WebSocket request opened
// in a tab and sent to the test servers (started here on 127.0.0.1), the HTTP one with a
// pre-request script (which starts the script server first), the capture proxy started and
// stopped, the WebSocket connected and closed. Resident memory is read when idle before the
// road, after it, and after every tab closed, beside a bare window's and the toolkit renderer's
// floor measured as their own processes in the same run, and the program's own idle figure.
// Needs a display (run it under xvfb-run); without one the benchmark is skipped.

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr auto kIdle = 5s;

struct memory {
  double rssMiB = 0;
  double anonMiB = 0;
  int threads = 0;
};

memory readMemory(pid_t pid) {
  memory m;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    auto kib = [&](size_t n) { return std::strtod(line.c_str() + n, nullptr) / 1024.0; };
    if (line.rfind("VmRSS:", 0) == 0) m.rssMiB = kib(6);
    if (line.rfind("RssAnon:", 0) == 0) m.anonMiB = kib(8);
    if (line.rfind("Threads:", 0) == 0) m.threads = std::atoi(line.c_str() + 8);
  }
  return m;
}

// The test servers of tests/support, started by their own control script into a folder of this
// run, and stopped with it.
class servers {
 public:
  ~servers() {
    for (const auto& name : started_) run({kPython, ctl(), "stop", "--dir", dir_, "--name", name});
  }
  bool Start(const std::string& dir, std::string* why) {
    dir_ = dir;
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    if (!run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
              "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"})) {
      *why = "openssl could not make the test certificate";
      return false;
    }
    const std::string support = std::string(TAVLEN_SOURCE_DIR) + "/tests/support";
    return start("http_server", "",
                 {kPython, support + "/http_server.py", "--port-file", "{port_file}", "--cert",
                  cert, "--key", key, "--files", dir + "/files"},
                 why) &&
           start("ws_server", "",
                 {kPython, support + "/ws_server.py", "--port-file", "{port_file}", "--cert", cert,
                  "--key", key},
                 why) &&
           start("grpc_server", "plain", {TAVLEN_GRPC_SERVER, "--plain", "{plain}"}, why);
  }
  std::optional<int> Port(const std::string& server, const std::string& name) const {
    std::ifstream in(dir_ + "/" + server + ".ports");
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos && line.substr(0, eq) == name) {
        return std::atoi(line.c_str() + eq + 1);
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr const char* kPython = "/usr/bin/python3";
  static std::string ctl() {
    return std::string(TAVLEN_SOURCE_DIR) + "/tests/support/serverctl.py";
  }
  static bool run(std::vector<std::string> argv) {
    const std::string program = argv[0];
    argv.erase(argv.begin());
    auto r = base::RunWithTimeout(base::Command(program, argv), 60s);
    return r && r->code == 0;
  }
  bool start(const std::string& name, const std::string& ports, std::vector<std::string> command,
             std::string* why) {
    std::vector<std::string> argv = {
        kPython, ctl(), "start", "--dir", dir_, "--name", name, "--ports=" + ports, "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    if (!run(argv)) {
      *why = name + " did not start (see " + dir_ + "/" + name + ".log)";
      return false;
    }
    started_.push_back(name);
    return true;
  }
  std::string dir_;
  std::vector<std::string> started_;
};

// A program started on the display with a home of its own, measured after it idled.
std::optional<memory> idleFigure(const std::string& program, std::string* why) {
  auto home = base::TempDir::Make("road-home");
  if (!home) {
    *why = home.error().Message();
    return std::nullopt;
  }
  const std::string h = home->path();
  base::Command cmd(program);
  cmd.env = {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/.config",
             "XDG_DATA_HOME=" + h + "/.local/share", "XDG_CACHE_HOME=" + h + "/.cache",
             "XDG_STATE_HOME=" + h + "/.local/state"};
  auto child = base::Child::Start(cmd, base::Child::Pipes{.stdout_pipe = false});
  if (!child) {
    *why = child.error().Message();
    return std::nullopt;
  }
  // Started, drawn and idle: the launch benchmark times the first pixels, this only the memory.
  std::this_thread::sleep_for(kIdle + 2s);
  if (child->TryWait()) {
    *why = program + " ended early";
    return std::nullopt;
  }
  memory m = readMemory(child->Pid());
  child->Signal(SIGTERM);
  child->Wait();
  return m;
}

class windowSurface : public zelk::render::Surface {
 public:
  explicit windowSurface(GLFWwindow* w) : window_(w) {}
  void MakeCurrent() override { glfwMakeContextCurrent(window_); }
  void Present() override { glfwSwapBuffers(window_); }
  void SetSwapInterval(int interval) override { glfwSwapInterval(interval); }
  std::vector<zelk::render::PresentMode> PresentModes() const override {
    return {zelk::render::PresentMode::Immediate};
  }

 private:
  GLFWwindow* window_;
};

// The window, text engine, renderer and icons, as the program's window holds them.
struct screen {
  GLFWwindow* window = nullptr;
  std::unique_ptr<windowSurface> surface;
  std::unique_ptr<zelk::shape::Engine> engine;
  std::unique_ptr<zelk::render::Renderer> renderer;
  std::unique_ptr<zelk::render::SpriteSheet> sheet;

  bool Open(std::string* why) {
    if (glfwInit() != GLFW_TRUE) {
      *why = "GLFW could not start (run under xvfb-run)";
      return false;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    window = glfwCreateWindow(kWidth, kHeight, "road", nullptr, nullptr);
    if (window == nullptr) {
      *why = "no GL 3.3 window";
      return false;
    }
    glfwMakeContextCurrent(window);
    surface = std::make_unique<windowSurface>(window);
    auto e = zelk::shape::NewEngine(false, 1);
    if (!e) {
      *why = e.error().Message();
      return false;
    }
    engine = std::move(*e);
    int fbW = 0, fbH = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    auto r = zelk::render::NewRenderer(*surface, fbW, fbH, kWidth, kHeight, &engine->Atlas());
    if (!r) {
      *why = r.error().Message();
      return false;
    }
    renderer = std::move(*r);
    sheet = std::make_unique<zelk::render::SpriteSheet>(&engine->Atlas());
    return true;
  }
  ~screen() {
    zelk::ui::SetFrameResources(nullptr, nullptr, nullptr);
    sheet.reset();
    if (renderer) renderer->Destroy();
    renderer.reset();
    if (window != nullptr) glfwDestroyWindow(window);
    glfwTerminate();
  }
  // Paints the driver's last tree and shows it.
  void Show(zelk::uitest::Driver& d) {
    zelk::render::DrawList dl;
    engine->Atlas().BindDrawList(&dl);
    zelk::ui::SetFrameResources(engine.get(), sheet.get(), nullptr);
    zelk::layout::Paint(*d.Root(), dl, engine.get());
    engine->Atlas().BindDrawList(nullptr);
    (void)engine->FlushAtlas(renderer.get());
    renderer->ClearColor = zelk::theme::Current()->Surface;
    (void)renderer->Render(dl);
    glfwPollEvents();
  }
};

// Frames, shown, until done() holds or the road gives up on the step.
bool frameUntil(zelk::uitest::Driver& d, screen& s, const std::function<bool()>& done,
                std::chrono::seconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    d.Advance(30ms);
    d.Repaint();
    s.Show(d);
    std::this_thread::sleep_for(10ms);
  }
  d.Repaint();
  s.Show(d);
  return true;
}

// Idle for a while as a window is: frames now and then, the driver's clock moving with the real
// one, so what waits for time (a release a second after tabs close) happens as it would.
void idleFor(zelk::uitest::Driver& d, screen& s, std::chrono::seconds span) {
  const auto end = Clock::now() + span;
  auto last = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_for(250ms);
    const auto now = Clock::now();
    d.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
    last = now;
    d.Frame();
    s.Show(d);
  }
}

void settle(zelk::uitest::Driver& d, screen& s) {
  for (int i = 0; i < 3; ++i) {
    d.Advance(200ms);
    d.Repaint();
    d.RunUntilIdle(20);
    s.Show(d);
  }
}

struct roadFigures {
  memory idle, road, closed;
  std::string failure;
};

// One walk of the road in a fresh application; the figures are this process's.
roadFigures walk(screen& s, const servers& srv) {
  roadFigures out;
  auto fail = [&](std::string why) {
    out.failure = std::move(why);
    return out;
  };
  const pid_t self = getpid();
  // With TAVLEN_ROAD_STEPS set, the memory after each step, to find the one that keeps it.
  const bool steps = std::getenv("TAVLEN_ROAD_STEPS") != nullptr;
  // With TAVLEN_ROAD_STOP_AT naming a step, the process ends right after it without freeing
  // anything: a heap profiler then reports what that step left live.
  const char* stopAt = std::getenv("TAVLEN_ROAD_STOP_AT");
  auto step = [&](const char* name) {
    if (stopAt != nullptr && std::string_view(stopAt) == name) std::exit(0);
    if (!steps) return;
    const memory m = readMemory(self);
    const struct mallinfo2 mi = mallinfo2();
    std::fprintf(stderr,
                 "  %-28s rss %7.1f anon %7.1f malloc in use %7.1f threads %d (background jobs "
                 "%zu)\n",
                 name, m.rssMiB, m.anonMiB,
                 static_cast<double>(mi.uordblks + mi.hblkhd) / (1 << 20), m.threads,
                 base::BackgroundThreads());
  };
  const int http = *srv.Port("http_server", "http");
  const int ws = *srv.Port("ws_server", "ws");
  const int grpc = *srv.Port("grpc_server", "plain");
  const std::string base = "http://127.0.0.1:" + std::to_string(http);

  const tavlen::testsupport::HeldPort proxyPort, scriptsPort;
  tavlen::ui::testkit::TestApp t;
  t.programEditors = true;
  {
    auto cfg = t.prefs().GetGlobalConfig();
    cfg.Spec.Proxy.Port = proxyPort.Number();
    if (!t.prefs().UpdateGlobalConfig(cfg)) return fail("could not set the proxy's port");
  }
  tavlen::ui::App& app = t.Build();
  if (app.initErr) return fail(app.initErr->Message());

  // The four requests, stored as a user would have them.
  tavlen::domain::Request h = tavlen::domain::NewHTTPRequest("Echo");
  h.Spec.HTTP->URL = base + "/echo";
  h.Spec.HTTP->Request->PreRequest.Type = tavlen::domain::kPreRequestPython;
  h.Spec.HTTP->Request->PreRequest.Script = "request.headers['X-Pre'] = 'yes'";
  tavlen::domain::Request g = tavlen::domain::NewGraphQLRequest("Query");
  g.Spec.GraphQL->URL = base + "/graphql";
  g.Spec.GraphQL->Query = "{ items { id } }";
  tavlen::domain::Request r = tavlen::domain::NewGRPCRequest("Greeter");
  r.Spec.GRPC->ServerInfo.Address = "127.0.0.1:" + std::to_string(grpc);
  r.Spec.GRPC->ServerInfo.ServerReflection = true;
  r.Spec.GRPC->Settings.Insecure = true;
  r.Spec.GRPC->Services = {{"a.Alpha", {{"/a.Alpha/Add", "Add"}, {"/a.Alpha/Get", "Get"}}}};
  r.Spec.GRPC->LasSelectedMethod = "/a.Alpha/Get";
  r.Spec.GRPC->Body = R"({"name": "road"})";
  tavlen::domain::Request w = tavlen::domain::NewWebSocketRequest("Live");
  w.Spec.WebSocket->URL = "ws://127.0.0.1:" + std::to_string(ws) + "/echo";
  for (auto* req : {&h, &g, &r, &w}) {
    if (!app.repo->CreateRequest(*req, nullptr)) return fail("could not store " + req->GetName());
  }
  if (!app.catalog->Load()) return fail("the catalog did not load");

  zelk::uitest::Driver d(app, kWidth, kHeight, s.engine.get());
  d.Ctx().SetIcons(s.sheet.get());
  settle(d, s);
  idleFor(d, s, kIdle);
  out.idle = readMemory(self);
  step("idle");

  // Every page.
  for (int page : {tavlen::ui::navRequests, tavlen::ui::navEnvironments, tavlen::ui::navTests,
                   tavlen::ui::navProxy, tavlen::ui::navGit, tavlen::ui::navWorkspaces}) {
    app.navIndex = page;
    settle(d, s);
    step(("page " + std::to_string(page)).c_str());
  }
  app.navIndex = tavlen::ui::navRequests;
  settle(d, s);

  // The script server, then each request in a tab of its own, sent.
  {
    auto cfg = t.prefs().GetGlobalConfig();
    cfg.Spec.Scripting.Enabled = true;
    cfg.Spec.Scripting.Language = "python";
    cfg.Spec.Scripting.UseDocker = true;
    cfg.Spec.Scripting.Port = scriptsPort.Number();
    if (!t.prefs().UpdateGlobalConfig(cfg)) return fail("could not switch scripting on");
    if (!frameUntil(d, s, [&] {
          return app.scripts->State().first == tavlen::scriptsrv::State::Running;
        })) {
      return fail("the script server did not start: " + app.scripts->Status());
    }
  }
  step("script server");
  auto open = [&](const tavlen::domain::Request& req) {
    auto stored = app.catalog->RequestByID(req.ID());
    if (stored) app.ws->OpenRequest(stored);
    settle(d, s);
    return app.ws->Active();
  };
  namespace c = tavlen::ui::container;
  auto* he = dynamic_cast<c::httpc::Container*>(open(h));
  if (he == nullptr) return fail("the HTTP request did not open");
  he->Send();
  if (!frameUntil(d, s, [&] { return !he->pending && he->haveResult; }) || he->respCode != 200) {
    return fail("the HTTP request got no answer: " + he->errText);
  }
  step("http sent");
  auto* ge = dynamic_cast<c::graphql::Container*>(open(g));
  if (ge == nullptr) return fail("the GraphQL request did not open");
  ge->Send();
  if (!frameUntil(d, s, [&] { return !ge->pending && ge->lastResp != nullptr; }) ||
      !ge->errText.empty()) {
    return fail("the GraphQL request got no answer: " + ge->errText);
  }
  step("graphql sent");
  auto* re = dynamic_cast<c::grpc::Container*>(open(r));
  if (re == nullptr) return fail("the gRPC request did not open");
  re->Send();
  if (!frameUntil(d, s, [&] { return !re->busy() && re->lastResp != nullptr; }) ||
      !re->errText.empty()) {
    return fail("the gRPC call got no answer: " + re->errText);
  }
  step("grpc sent");
  auto* we = dynamic_cast<c::websocket::Container*>(open(w));
  if (we == nullptr) return fail("the WebSocket request did not open");
  we->connect();
  if (!frameUntil(d, s, [&] { return we->state == c::websocket::stateConnected; })) {
    return fail("the WebSocket did not connect: " + we->errText);
  }
  we->sendMessage("text", "hello");
  frameUntil(
      d, s, [&] { return we->log.counts().second >= 1; }, 5s);
  we->disconnect();
  if (!frameUntil(d, s, [&] { return we->state == c::websocket::stateIdle; })) {
    return fail("the WebSocket did not close");
  }
  step("websocket closed");

  // The capture proxy, started and stopped from its page.
  app.navIndex = tavlen::ui::navProxy;
  settle(d, s);
  app.proxyPage->Start();
  if (!frameUntil(d, s, [&] { return app.mitm->Running(); }))
    return fail("the proxy did not start");
  app.proxyPage->Stop();
  if (!frameUntil(d, s, [&] { return !app.mitm->Running(); }))
    return fail("the proxy did not stop");
  step("proxy stopped");
  app.navIndex = tavlen::ui::navRequests;
  settle(d, s);
  idleFor(d, s, kIdle);
  out.road = readMemory(self);
  step("road");

  // Every tab closed, then idle again.
  app.ws->CloseAll();
  d.Repaint();
  s.Show(d);
  idleFor(d, s, kIdle);
  out.closed = readMemory(self);
  step("tabs closed");
  app.Close();
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One walk in a child process of its own, so each starts as the program does, with nothing left
// by the walk before; its figures come back through a pipe. With TAVLEN_ROAD_HERE set the walk
// runs once in this process instead (for a heap profiler, which a fork would confuse).
std::optional<roadFigures> walkApart(const servers& srv, std::string* why) {
  auto once = [&srv]() {
    screen s;
    roadFigures f;
    if (!s.Open(&f.failure)) return f;
    return walk(s, srv);
  };
  if (std::getenv("TAVLEN_ROAD_HERE") != nullptr) {
    roadFigures f = once();
    if (!f.failure.empty()) {
      *why = f.failure;
      return std::nullopt;
    }
    return f;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    *why = "no pipe";
    return std::nullopt;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    *why = "no fork";
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    roadFigures f = once();
    std::string out = f.failure.empty() ? "" : f.failure;
    if (out.empty()) {
      char buf[256];
      std::snprintf(buf, sizeof buf, "%f %f %d %f %f %d %f %f %d", f.idle.rssMiB, f.idle.anonMiB,
                    f.idle.threads, f.road.rssMiB, f.road.anonMiB, f.road.threads, f.closed.rssMiB,
                    f.closed.anonMiB, f.closed.threads);
      out = std::string("ok ") + buf;
    }
    (void)!write(fds[1], out.data(), out.size());
    close(fds[1]);
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  roadFigures f;
  if (got.rfind("ok ", 0) != 0 ||
      std::sscanf(got.c_str() + 3, "%lf %lf %d %lf %lf %d %lf %lf %d", &f.idle.rssMiB,
                  &f.idle.anonMiB, &f.idle.threads, &f.road.rssMiB, &f.road.anonMiB,
                  &f.road.threads, &f.closed.rssMiB, &f.closed.anonMiB, &f.closed.threads) != 9) {
    *why = got.empty() ? "the road's process ended without figures" : got;
    return std::nullopt;
  }
  return f;
}

// Each iteration measures the floors and the program's idle figure as processes of their own,
// then walks the road once in a fresh process. Counters are medians over the iterations.
void BM_Road(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display");
    return;
  }
  auto dir = base::TempDir::Make("road-servers");
  if (!dir) {
    state.SkipWithError(dir.error().Message().c_str());
    return;
  }
  servers srv;
  std::string why;
  if (!srv.Start(dir->path(), &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::vector<double> floor, rendererFloor, program, idle, road, closed, roadThreads, closedThreads,
      idleThreads, roadAnon, closedAnon, idleAnon;
  // Under a heap profiler only the walk, once: the floors are processes of their own.
  const bool here = std::getenv("TAVLEN_ROAD_HERE") != nullptr;
  for (auto _ : state) {
    if (here) {
      auto f = walkApart(srv, &why);
      if (!f) state.SkipWithError(why.c_str());
      continue;
    }
    auto bare = idleFigure(TAVLEN_BARE_WINDOW, &why);
    auto shaders = bare ? idleFigure(TAVLEN_RENDERER_WINDOW, &why) : std::nullopt;
    auto own = shaders ? idleFigure(TAVLEN_PROGRAM, &why) : std::nullopt;
    if (!own) {
      state.SkipWithError(why.c_str());
      return;
    }
    const auto t0 = Clock::now();
    auto f = walkApart(srv, &why);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!f) {
      state.SkipWithError(why.c_str());
      return;
    }
    floor.push_back(bare->rssMiB);
    rendererFloor.push_back(shaders->rssMiB);
    program.push_back(own->rssMiB);
    idle.push_back(f->idle.rssMiB);
    road.push_back(f->road.rssMiB);
    closed.push_back(f->closed.rssMiB);
    idleAnon.push_back(f->idle.anonMiB);
    roadAnon.push_back(f->road.anonMiB);
    closedAnon.push_back(f->closed.anonMiB);
    idleThreads.push_back(f->idle.threads);
    roadThreads.push_back(f->road.threads);
    closedThreads.push_back(f->closed.threads);
    std::fprintf(stderr,
                 "run: floor %.1f, renderer floor %.1f, tavlen idle %.1f MiB; road: idle %.1f "
                 "(anon %.1f), after %.1f (anon %.1f), tabs closed %.1f (anon %.1f) MiB; "
                 "threads %d/%d/%d\n",
                 bare->rssMiB, shaders->rssMiB, own->rssMiB, f->idle.rssMiB, f->idle.anonMiB,
                 f->road.rssMiB, f->road.anonMiB, f->closed.rssMiB, f->closed.anonMiB,
                 f->idle.threads, f->road.threads, f->closed.threads);
  }
  const double fl = median(floor);
  state.counters["floor_MiB"] = fl;
  state.counters["renderer_floor_MiB"] = median(rendererFloor);
  state.counters["program_idle_MiB"] = median(program);
  state.counters["idle_MiB"] = median(idle);
  state.counters["road_MiB"] = median(road);
  state.counters["closed_MiB"] = median(closed);
  state.counters["road_over_floor_MiB"] = median(road) - fl;
  state.counters["closed_over_idle_MiB"] = median(closed) - median(idle);
  state.counters["idle_anon_MiB"] = median(idleAnon);
  state.counters["road_anon_MiB"] = median(roadAnon);
  state.counters["closed_anon_MiB"] = median(closedAnon);
  state.counters["idle_threads"] = median(idleThreads);
  state.counters["road_threads"] = median(roadThreads);
  state.counters["closed_threads"] = median(closedThreads);
}
BENCHMARK(BM_Road)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(std::getenv("TAVLEN_ROAD_HERE") != nullptr ? 1 : 3);

}  // namespace

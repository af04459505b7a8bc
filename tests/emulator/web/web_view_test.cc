// The live view's server: who may ask it what (Host on every address,
// Origin, the token), slow clients, its event streams (each change pushed,
// a page that goes away in the middle, fifty pages at once) and the
// printer's database held by a long transaction. Requests are written by
// hand on plain sockets, as a browser would send them.
#include "emulator/web/web_view.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/paper_roll.h"
#include "emulator/store.h"
#include "emulator/tool/emu_commands.h"
#include "tests/support/eventually.h"
#include "tests/support/http_peer.h"
#include "tests/support/temp_dir.h"

namespace tamiro::emulator {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::Connection;
using testing::eventually;

// How long a test waits for what must come: generous, since a loaded
// machine is slow, and it costs nothing when all is well.
constexpr milliseconds kDeadline{10000};

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = start(options());
    ASSERT_NE(view, nullptr);
    host = "127.0.0.1:" + std::to_string(view->port());
  }

  WebOptions options() {
    WebOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.printer.database = dir.path() / "torvi-emu.db";
    options.printer.paper = dir.path() / "torvi-paper.txt";
    options.heartbeat = milliseconds(200);
    options.act = [this](const std::vector<std::string>& words, std::ostream& out,
                         std::ostream& err) { return emu(words, out, err); };
    return options;
  }
  static std::unique_ptr<WebView> start(WebOptions options) {
    std::string problem;
    auto started = WebView::start(std::move(options), problem);
    EXPECT_NE(started, nullptr) << problem;
    return started;
  }

  int emu(std::vector<std::string> words, std::ostream& out, std::ostream& err) {
    words.insert(words.end(), {"--db", (dir.path() / "torvi-emu.db").string(), "--paper",
                               (dir.path() / "torvi-paper.txt").string()});
    std::vector<std::string_view> arguments(words.begin(), words.end());
    return run_torvi_emu(arguments, out, err, -1);
  }
  int emu(std::vector<std::string> words) {
    std::ostringstream out, err;
    return emu(std::move(words), out, err);
  }

  // A whole request and its answer (the connection closes after it).
  std::string ask(const std::string& method, const std::string& path,
                  const std::string& headers = "") {
    return ask_view(*view, host, method, path, headers);
  }
  static std::string ask_view(const WebView& to, const std::string& host_header,
                              const std::string& method, const std::string& path,
                              const std::string& headers = "", const char* from = nullptr) {
    Connection c(to.port(), from);
    c.send(method + " " + path + " HTTP/1.1\r\nHost: " + host_header + "\r\nConnection: close\r\n" +
           (method == "POST" ? "Content-Length: 0\r\n" : "") + headers + "\r\n");
    return c.read_all(milliseconds(10000));
  }

  std::string stream_request() const {
    return "GET /events HTTP/1.1\r\nHost: " + host + "\r\nAccept: text/event-stream\r\n\r\n";
  }

  void print(const std::string& line) {
    Printout p;
    p.line(line);
    std::string problem;
    ASSERT_TRUE(PaperRoll(dir.path() / "torvi-paper.txt").print(p, problem)) << problem;
  }

  testing::TempDir dir;
  std::unique_ptr<WebView> view;
  std::string host;
};

std::string status_line(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

TEST_F(WebViewTest, PageCarriesTheTokenAndChangesNeedIt) {
  std::string page = ask("GET", "/");
  ASSERT_EQ(status_line(page), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("content=\"" + view->token() + "\""), std::string::npos);
  EXPECT_NE(page.find("X-Frame-Options: DENY"), std::string::npos);
  EXPECT_EQ(view->token().size(), 32u);
  // The stream names the server's start that the page came from.
  const std::string kInstance = "name=\"torvi-instance\" content=\"";
  std::size_t at = page.find(kInstance);
  ASSERT_NE(at, std::string::npos);
  std::string instance = page.substr(at + kInstance.size(), 8);
  Connection stream(view->port());
  ASSERT_TRUE(stream.send(stream_request()));
  EXPECT_TRUE(
      stream.read_until("event: hello\ndata: \"" + instance + "\"\n\nevent: state", kDeadline));

  const std::string token = "X-Torvi-Token: " + view->token() + "\r\n";
  const std::string own_origin = "Origin: http://" + host + "\r\n";
  struct Case {
    std::string method, path, headers, status;
  };
  for (const Case& c : std::vector<Case>{
           {"POST", "/api/fault?kind=paper-out", "", "403"},
           {"POST", "/api/fault?kind=paper-out", "X-Torvi-Token: 0123\r\n", "403"},
           {"POST", "/api/fault?kind=paper-out", token + "Origin: http://evil.example\r\n", "403"},
           {"POST", "/api/fault?kind=paper-out", token + "Origin: http://localhost:1\r\n", "403"},
           {"GET", "/api/state", "Origin: http://evil.example\r\n", "403"},
           {"GET", "/events", "Origin: null\r\n", "403"},
           {"POST", "/api/fault?kind=reset", token, "400"},
           {"POST", "/api/fault?kind=busy&arg=--db", token, "400"},
           {"POST", "/api/drawer?how=ajar", token, "400"},
           {"GET", "/api/fault?kind=paper-out", token, "404"},
       }) {
    EXPECT_EQ(status_line(ask(c.method, c.path, c.headers)).substr(9, 3), c.status)
        << c.method << " " << c.path << " " << c.headers;
  }
  EXPECT_NE(ask("GET", "/api/state").find("\"paper\":\"ok\""), std::string::npos)
      << "a refused request changed the printer";

  std::string done = ask("POST", "/api/fault?kind=paper-out", token + own_origin);
  EXPECT_EQ(status_line(done), "HTTP/1.1 200 OK");
  EXPECT_NE(done.find("\"ok\":true"), std::string::npos);
  ASSERT_EQ(status_line(ask("POST", "/api/drawer?how=open", token)), "HTTP/1.1 200 OK");
  std::ostringstream out, err;
  ASSERT_EQ(emu({"state"}, out, err), 0);
  EXPECT_NE(out.str().find("paper out, drawer open"), std::string::npos) << out.str();
}

TEST_F(WebViewTest, AnswersOnlyToLoopbackNames) {
  for (std::string name : {"127.0.0.1", "localhost", "[::1]"}) {
    Connection c(view->port());
    c.send("GET /api/state HTTP/1.1\r\nHost: " + name + ":" + std::to_string(view->port()) +
           "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(c.read_all(kDeadline)), "HTTP/1.1 200 OK") << name;
  }
  for (const std::string& name : std::vector<std::string>{
           "attacker.example:" + std::to_string(view->port()), "127.0.0.1:1", "127.0.0.1"}) {
    Connection c(view->port());
    c.send("GET / HTTP/1.1\r\nHost: " + name + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(c.read_all(kDeadline)), "HTTP/1.1 403 Forbidden") << name;
  }
}

// Listening on every address, the view still answers only to the names it
// is known by: a page of another site that points its own name at this
// machine (DNS rebinding) gets neither the page with its token nor a
// change, even with a matching Origin. A name given in allowed_hosts is
// answered, whatever its letter case.
TEST_F(WebViewTest, TheHostIsCheckedOnEveryAddress) {
  WebOptions open = options();
  open.host = "0.0.0.0";
  open.allowed_hosts = {"Caixa-01.LAN"};
  auto wide = start(open);
  ASSERT_NE(wide, nullptr);
  const std::string port = ":" + std::to_string(wide->port());
  const std::string token = "X-Torvi-Token: " + wide->token() + "\r\n";
  auto status = [&](const std::string& method, const std::string& path, const std::string& name,
                    const std::string& headers = "") {
    return status_line(ask_view(*wide, name, method, path, headers)).substr(9, 3);
  };
  struct Case {
    std::string host, status;
  };
  for (const Case& c : std::vector<Case>{
           {"rebind.evil.example" + port, "403"},
           {"127.attacker.example" + port, "403"},
           {"localhost.evil.example" + port, "403"},
           {"caixa-01.lan.evil.example" + port, "403"},
           {"caixa-01.lan:1", "403"},
           {"caixa-01.lan", "403"},
           {"", "403"},
           {"127.0.0.1" + port, "200"},
           {"127.0.0.2" + port, "200"},
           {"localhost" + port, "200"},
           {"LOCALHOST" + port, "200"},
           {"caixa-01.lan" + port, "200"},
           {"CAIXA-01.lan" + port, "200"},
       }) {
    EXPECT_EQ(status("GET", "/", c.host), c.status) << c.host;
    EXPECT_EQ(status("GET", "/api/state", c.host), c.status) << c.host;
  }
  EXPECT_EQ(ask_view(*wide, "rebind.evil.example" + port, "GET", "/").find(wide->token()),
            std::string::npos)
      << "the token went to a name the view does not know";
  for (const char* path : {"/api/fault?kind=paper-out", "/api/drawer?how=open"}) {
    EXPECT_EQ(status("POST", path, "rebind.evil.example" + port,
                     token + "Origin: http://rebind.evil.example" + port + "\r\n"),
              "403")
        << path;
  }
  std::ostringstream out, err;
  ASSERT_EQ(emu({"state"}, out, err), 0);
  EXPECT_NE(out.str().find("paper ok, drawer shut"), std::string::npos) << out.str();

  // The allowed name works for the page's own clicks.
  EXPECT_EQ(status("POST", "/api/drawer?how=open", "caixa-01.lan" + port,
                   token + "Origin: http://caixa-01.lan" + port + "\r\n"),
            "200");
  EXPECT_EQ(status("POST", "/api/drawer?how=close", "caixa-01.lan" + port,
                   token + "Origin: http://rebind.evil.example" + port + "\r\n"),
            "403");
}

// A hundred clients that drip their headers a line at a time, faster than
// any read time-out, from one address: they hold at most the cap of that
// address's threads, each only until its request's time is up, so the page
// answers another address at once and their own address once they are cut.
TEST_F(WebViewTest, SlowClientsNeverStopThePage) {
  WebOptions slow = options();
  slow.request_time = milliseconds(1500);
  auto guarded = start(slow);
  ASSERT_NE(guarded, nullptr);
  const std::string host_header = "127.0.0.1:" + std::to_string(guarded->port());
  constexpr int kSlowClients = 100;
  std::vector<std::unique_ptr<Connection>> clients;
  for (int i = 0; i < kSlowClients; ++i) {
    clients.push_back(std::make_unique<Connection>(guarded->port(), "127.0.0.2"));
    ASSERT_TRUE(clients.back()->open()) << "no connection from 127.0.0.2";
    ASSERT_TRUE(clients.back()->send("GET / HTTP/1.1\r\nHost: " + host_header + "\r\n"));
  }
  // The drip: one more header line on every connection, five times a
  // second, until the test is done.
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread drip([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (int line = 0; !done_changed.wait_for(lock, milliseconds(200), [&] { return done; });
         ++line) {
      for (auto& c : clients) c->send("X-Drip-" + std::to_string(line) + ": 1\r\n");
    }
  });
  std::string page = ask_view(*guarded, host_header, "GET", "/");
  EXPECT_EQ(status_line(page), "HTTP/1.1 200 OK") << "the page did not answer beside slow clients";

  // Every slow client is let go: at once beyond the cap (503), the others
  // when their request's time is up.
  int refused = 0;
  for (auto& c : clients) {
    EXPECT_TRUE(c->closed_within(milliseconds(20000))) << "a slow client is still held";
    refused += c->received().starts_with("HTTP/1.1 503") ? 1 : 0;
  }
  EXPECT_GE(refused, kSlowClients - static_cast<int>(slow.max_waiting_per_address));
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  drip.join();
  EXPECT_EQ(status_line(ask_view(*guarded, host_header, "GET", "/", "", "127.0.0.2")),
            "HTTP/1.1 200 OK")
      << "the slow clients' address is served again once they are gone";
}

// Clients that drip their request, each way the library reads one (header
// lines, a body, chunks), faster than any read time-out and for as long as
// the connection lasts: each gets one answer (400) when its request's time
// is up, and its connection is closed then, not kept alive for another slow
// request.
TEST_F(WebViewTest, ADripGetsOneRequestsTime) {
  WebOptions slow = options();
  slow.request_time = milliseconds(1000);
  auto guarded = start(slow);
  ASSERT_NE(guarded, nullptr);
  const std::string host_header = "127.0.0.1:" + std::to_string(guarded->port());
  struct Drip {
    const char* name;
    std::string start;
    std::string drop;
  };
  const Drip drips[] = {
      {"header lines", "GET / HTTP/1.1\r\nHost: " + host_header + "\r\n", "X-Drip: 1\r\n"},
      {"body",
       "POST /api/drawer?how=open HTTP/1.1\r\nHost: " + host_header +
           "\r\nContent-Length: 4000\r\n\r\n",
       "x"},
      {"chunks",
       "POST /api/drawer?how=open HTTP/1.1\r\nHost: " + host_header +
           "\r\nTransfer-Encoding: chunked\r\n\r\n",
       "1\r\nx\r\n"},
  };
  for (const Drip& drip : drips) {
    Connection c(guarded->port());
    ASSERT_TRUE(c.send(drip.start)) << drip.name;
    bool closed = eventually(
        [&] {
          c.send(drip.drop);
          return c.closed_within(milliseconds(300));
        },
        kDeadline);
    EXPECT_TRUE(closed) << drip.name << ": the connection is still held";
    const std::string& got = c.received();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400")) << drip.name << ": " << status_line(got);
    EXPECT_EQ(got.find("HTTP/1.1 ", 1), std::string::npos)
        << drip.name << ": the connection was kept for another request";
  }
}

// Four client addresses each open more slow connections than one address
// may hold, and drip their headers far longer than the test lasts: together
// they fill every shared place. A local reader (127.0.0.1) is answered all
// the same, request after request, and so is its page; the slow clients
// beyond the caps are turned away at once.
TEST_F(WebViewTest, ALocalReaderIsAnsweredWhileFourAddressesDrip) {
  WebOptions slow = options();
  slow.request_time = milliseconds(60000);  // held longer than the test lasts
  auto guarded = start(slow);
  ASSERT_NE(guarded, nullptr);
  const std::string host_header = "127.0.0.1:" + std::to_string(guarded->port());
  const int per_address = static_cast<int>(slow.max_waiting_per_address) + 8;
  std::vector<std::unique_ptr<Connection>> clients;
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    for (int i = 0; i < per_address; ++i) {
      clients.push_back(std::make_unique<Connection>(guarded->port(), from));
      ASSERT_TRUE(clients.back()->open()) << "no connection from " << from;
      ASSERT_TRUE(clients.back()->send("GET / HTTP/1.1\r\nHost: " + host_header + "\r\n"));
    }
  }
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread drip([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (int line = 0; !done_changed.wait_for(lock, milliseconds(200), [&] { return done; });
         ++line) {
      for (auto& c : clients) c->send("X-Drip-" + std::to_string(line) + ": 1\r\n");
    }
  });
  // Every place the slow clients may have is taken; the rest are refused.
  const int most_held = static_cast<int>(slow.max_waiting);
  const int total = static_cast<int>(clients.size());
  int refused = 0;
  EXPECT_TRUE(eventually(
      [&] {
        refused = 0;
        for (auto& c : clients) refused += c->closed() ? 1 : 0;
        return refused >= total - most_held;
      },
      kDeadline))
      << refused << " of " << total << " slow clients refused";
  for (auto& c : clients) {
    if (c->closed()) {
      EXPECT_TRUE(c->received().starts_with("HTTP/1.1 503")) << c->received();
    }
  }

  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(status_line(ask_view(*guarded, host_header, "GET", "/api/state", "", "127.0.0.1")),
              "HTTP/1.1 200 OK")
        << "state request " << i << " of the local reader";
  }
  EXPECT_EQ(status_line(ask_view(*guarded, host_header, "GET", "/")), "HTTP/1.1 200 OK");
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  drip.join();
}

TEST_F(WebViewTest, StreamPushesEachChange) {
  Connection page(view->port());
  ASSERT_TRUE(page.send(stream_request()));
  ASSERT_TRUE(page.read_until("event: state", kDeadline));
  ASSERT_TRUE(page.read_until("event: paper", kDeadline));

  // How soon is measured (and kept as a property), not judged: timing
  // belongs to the benchmarks.
  auto t0 = Clock::now();
  ASSERT_EQ(emu({"drawer", "open"}), 0);
  ASSERT_TRUE(page.read_until("\"drawer\":\"open\"", milliseconds(5000)));
  auto state_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();

  t0 = Clock::now();
  print("ARROZ TIPO 1 5KG");
  ASSERT_TRUE(page.read_until("ARROZ TIPO 1 5KG", milliseconds(5000)));
  auto paper_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  RecordProperty("state_update_ms", static_cast<int>(state_ms));
  RecordProperty("paper_update_ms", static_cast<int>(paper_ms));

  // Only the new lines follow, not the roll again.
  print("CAFE TORRADO 500G");
  ASSERT_TRUE(page.read_until("\"reset\":false,\"text\":\"CAFE TORRADO 500G\\n\"", kDeadline));
  // An idle stream hears the heartbeat.
  EXPECT_TRUE(page.read_until(": still here", kDeadline));
}

TEST_F(WebViewTest, AnEmptiedRollStartsTheRollAgain) {
  print("LINHA ANTIGA");
  Connection page(view->port());
  ASSERT_TRUE(page.send(stream_request()));
  ASSERT_TRUE(page.read_until("LINHA ANTIGA", kDeadline));
  ASSERT_EQ(emu({"reset"}), 0);
  print("LINHA NOVA");
  ASSERT_TRUE(page.read_until("\"reset\":true", kDeadline)) << page.received();
  ASSERT_TRUE(page.read_until("LINHA NOVA", kDeadline)) << page.received();
  EXPECT_EQ(page.received().find("LINHA ANTIGA", page.received().rfind("\"reset\":true")),
            std::string::npos);
}

TEST_F(WebViewTest, APageThatGoesAwayMidStreamIsLetGo) {
  {
    Connection page(view->port());
    ASSERT_TRUE(page.send(stream_request()));
    ASSERT_TRUE(page.read_until("event: state", kDeadline));
    // Half a stream read, then gone.
  }
  {
    Connection page(view->port());
    ASSERT_TRUE(page.send(stream_request()));
    ASSERT_TRUE(page.read_until("HTTP/1.1 200", kDeadline));
  }
  // The heartbeat's next write finds each page gone.
  EXPECT_TRUE(view->wait_open_streams(0, milliseconds(10000))) << view->open_streams();
  Connection next(view->port());
  ASSERT_TRUE(next.send(stream_request()));
  EXPECT_TRUE(next.read_until("event: state", kDeadline));
}

TEST_F(WebViewTest, FiftyPagesAtOnce) {
  constexpr int kPages = 50;
  std::vector<std::unique_ptr<Connection>> pages;
  for (int i = 0; i < kPages; ++i) {
    pages.push_back(std::make_unique<Connection>(view->port()));
    ASSERT_TRUE(pages.back()->send(stream_request()));
  }
  for (auto& page : pages) ASSERT_TRUE(page->read_until("event: paper", kDeadline));
  EXPECT_EQ(view->open_streams(), static_cast<std::size_t>(kPages));
  // The page itself still loads while fifty streams are open.
  EXPECT_EQ(status_line(ask("GET", "/")), "HTTP/1.1 200 OK");

  ASSERT_EQ(emu({"fault", "paper-low"}), 0);
  for (auto& page : pages) ASSERT_TRUE(page->read_until("\"paper\":\"low\"", milliseconds(5000)));
}

TEST_F(WebViewTest, StreamsBeyondTheLimitAreTurnedAway) {
  WebOptions options;
  options.port = 0;
  options.printer.database = dir.path() / "torvi-emu.db";
  options.printer.paper = dir.path() / "torvi-paper.txt";
  options.max_streams = 2;
  std::string problem;
  auto small = WebView::start(options, problem);
  ASSERT_NE(small, nullptr) << problem;
  std::string small_host = "127.0.0.1:" + std::to_string(small->port());
  std::vector<std::unique_ptr<Connection>> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(std::make_unique<Connection>(small->port()));
    pages.back()->send("GET /events HTTP/1.1\r\nHost: " + small_host + "\r\n\r\n");
    ASSERT_TRUE(pages.back()->read_until("HTTP/1.1 ", kDeadline));
  }
  EXPECT_EQ(pages[2]->received().substr(0, 12), "HTTP/1.1 503");
}

// A tamiro run holds the printer's database in a transaction for long (a
// hung process, a debugger): the view goes on answering from what it read
// last, and a change asked for meanwhile waits for the transaction, as a
// command of torvi-emu does. And the view itself never holds up a writer.
TEST_F(WebViewTest, ADatabaseHeldByALongRun) {
  Connection page(view->port());
  ASSERT_TRUE(page.send(stream_request()));
  ASSERT_TRUE(page.read_until("event: state", kDeadline));

  std::string problem;
  auto run = Store::open(dir.path() / "torvi-emu.db", {}, problem);
  ASSERT_NE(run, nullptr) << problem;
  ASSERT_TRUE(run->begin());
  auto state = run->load_state();
  ASSERT_TRUE(state.has_value());
  state->drawer_open = true;
  ASSERT_TRUE(run->save_state(*state));

  std::string token = "X-Torvi-Token: " + view->token() + "\r\n";
  std::string fault_answer;
  std::thread click([&] { fault_answer = ask("POST", "/api/fault?kind=paper-out", token); });
  for (int i = 0; i < 5; ++i) {
    std::string answer = ask("GET", "/api/state");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("\"drawer\":\"shut\""), std::string::npos);
  }
  ASSERT_TRUE(run->commit());
  click.join();
  EXPECT_EQ(status_line(fault_answer), "HTTP/1.1 200 OK") << fault_answer;
  EXPECT_TRUE(page.read_until("\"paper\":\"out\"", kDeadline));
  EXPECT_NE(page.received().find("\"drawer\":\"open\""), std::string::npos);

  // A writer that never waits (no busy time-out), its commits seen by the
  // view (a table of its own, so it needs nothing of the printer's
  // layout): the view's reads never take the write lock.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "torvi-emu.db").c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "CREATE TABLE probe(n)", nullptr, nullptr, nullptr), SQLITE_OK);
  for (int commits = 0; commits < 300; ++commits) {
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO probe VALUES (1); COMMIT;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << "the writer found the database locked at its commit " << commits << ": "
        << sqlite3_errmsg(writer);
  }
  sqlite3_close(writer);
  ASSERT_EQ(emu({"fault", "paper-ok"}), 0);
  EXPECT_TRUE(page.read_until("\"paper\":\"ok\"", kDeadline));
}

TEST(WebListenAddress, ReadsAddressAndPort) {
  struct Case {
    std::string text;
    bool good;
    std::string host;
    int port;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1:8080", true, "127.0.0.1", 8080},
                                         {"[::1]:0", true, "::1", 0},
                                         {"0.0.0.0:65535", true, "0.0.0.0", 65535},
                                         {"localhost:80", true, "localhost", 80},
                                         {"8080", false, "", 0},
                                         {":8080", false, "", 0},
                                         {"127.0.0.1:", false, "", 0},
                                         {"127.0.0.1:65536", false, "", 0},
                                         {"127.0.0.1:80x", false, "", 0},
                                         {"127.0.0.1:-1", false, "", 0}}) {
    std::string host, problem;
    int port = -1;
    EXPECT_EQ(parse_listen_address(c.text, host, port, problem), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_FALSE(problem.empty()) << c.text;
    }
  }
}

}  // namespace
}  // namespace tamiro::emulator

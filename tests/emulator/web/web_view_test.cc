// The live view's server: who may ask it what (Host, Origin, the token),
// its event streams (an update within 200 ms, a page that goes away in the
// middle, fifty pages at once) and the printer's database held by a long
// transaction. Requests are written by hand on plain sockets, as a browser
// would send them.
#include "emulator/web/web_view.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/paper_roll.h"
#include "emulator/store.h"
#include "emulator/tool/emu_commands.h"
#include "tests/support/http_peer.h"
#include "tests/support/temp_dir.h"

namespace tamiro::emulator {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::Connection;

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WebOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.printer.database = dir.path() / "torvi-emu.db";
    options.printer.paper = dir.path() / "torvi-paper.txt";
    options.heartbeat = milliseconds(200);
    options.act = [this](const std::vector<std::string>& words, std::ostream& out,
                         std::ostream& err) { return emu(words, out, err); };
    std::string problem;
    view = WebView::start(options, problem);
    ASSERT_NE(view, nullptr) << problem;
    host = "127.0.0.1:" + std::to_string(view->port());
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
    Connection c(view->port());
    c.send(method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" +
           (method == "POST" ? "Content-Length: 0\r\n" : "") + headers + "\r\n");
    return c.read_all(milliseconds(3000));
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
  EXPECT_TRUE(stream.read_until("event: hello\ndata: \"" + instance + "\"\n\nevent: state",
                                milliseconds(2000)));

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
    EXPECT_EQ(status_line(c.read_all(milliseconds(3000))), "HTTP/1.1 200 OK") << name;
  }
  for (const std::string& name : std::vector<std::string>{
           "attacker.example:" + std::to_string(view->port()), "127.0.0.1:1", "127.0.0.1"}) {
    Connection c(view->port());
    c.send("GET / HTTP/1.1\r\nHost: " + name + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(c.read_all(milliseconds(3000))), "HTTP/1.1 403 Forbidden") << name;
  }
}

TEST_F(WebViewTest, StreamPushesAChangeWithin200ms) {
  Connection page(view->port());
  ASSERT_TRUE(page.send(stream_request()));
  ASSERT_TRUE(page.read_until("event: state", milliseconds(2000)));
  ASSERT_TRUE(page.read_until("event: paper", milliseconds(2000)));

  auto t0 = Clock::now();
  ASSERT_EQ(emu({"drawer", "open"}), 0);
  ASSERT_TRUE(page.read_until("\"drawer\":\"open\"", milliseconds(2000)));
  auto state_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();

  t0 = Clock::now();
  print("ARROZ TIPO 1 5KG");
  ASSERT_TRUE(page.read_until("ARROZ TIPO 1 5KG", milliseconds(2000)));
  auto paper_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  EXPECT_LT(state_ms, 200);
  EXPECT_LT(paper_ms, 200);
  RecordProperty("state_update_ms", static_cast<int>(state_ms));
  RecordProperty("paper_update_ms", static_cast<int>(paper_ms));

  // Only the new lines follow, not the roll again.
  print("CAFE TORRADO 500G");
  ASSERT_TRUE(
      page.read_until("\"reset\":false,\"text\":\"CAFE TORRADO 500G\\n\"", milliseconds(2000)));
  // An idle stream hears the heartbeat.
  EXPECT_TRUE(page.read_until(": still here", milliseconds(2000)));
}

TEST_F(WebViewTest, AnEmptiedRollStartsTheRollAgain) {
  print("LINHA ANTIGA");
  Connection page(view->port());
  ASSERT_TRUE(page.send(stream_request()));
  ASSERT_TRUE(page.read_until("LINHA ANTIGA", milliseconds(2000)));
  ASSERT_EQ(emu({"reset"}), 0);
  print("LINHA NOVA");
  ASSERT_TRUE(page.read_until("\"reset\":true", milliseconds(2000))) << page.received();
  ASSERT_TRUE(page.read_until("LINHA NOVA", milliseconds(2000))) << page.received();
  EXPECT_EQ(page.received().find("LINHA ANTIGA", page.received().rfind("\"reset\":true")),
            std::string::npos);
}

TEST_F(WebViewTest, APageThatGoesAwayMidStreamIsLetGo) {
  {
    Connection page(view->port());
    ASSERT_TRUE(page.send(stream_request()));
    ASSERT_TRUE(page.read_until("event: state", milliseconds(2000)));
    // Half a stream read, then gone.
  }
  {
    Connection page(view->port());
    ASSERT_TRUE(page.send(stream_request()));
    ASSERT_TRUE(page.read_until("HTTP/1.1 200", milliseconds(2000)));
  }
  auto deadline = Clock::now() + milliseconds(5000);
  while (view->open_streams() > 0 && Clock::now() < deadline) {
    ASSERT_EQ(emu({"drawer", view->open_streams() % 2 ? "open" : "close"}), 0);
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(view->open_streams(), 0u);
  Connection next(view->port());
  ASSERT_TRUE(next.send(stream_request()));
  EXPECT_TRUE(next.read_until("event: state", milliseconds(2000)));
}

TEST_F(WebViewTest, FiftyPagesAtOnce) {
  constexpr int kPages = 50;
  std::vector<std::unique_ptr<Connection>> pages;
  for (int i = 0; i < kPages; ++i) {
    pages.push_back(std::make_unique<Connection>(view->port()));
    ASSERT_TRUE(pages.back()->send(stream_request()));
  }
  for (auto& page : pages) ASSERT_TRUE(page->read_until("event: paper", milliseconds(3000)));
  EXPECT_EQ(view->open_streams(), static_cast<std::size_t>(kPages));
  // The page itself still loads while fifty streams are open.
  EXPECT_EQ(status_line(ask("GET", "/")), "HTTP/1.1 200 OK");

  auto t0 = Clock::now();
  ASSERT_EQ(emu({"fault", "paper-low"}), 0);
  for (auto& page : pages) ASSERT_TRUE(page->read_until("\"paper\":\"low\"", milliseconds(2000)));
  auto all_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  EXPECT_LT(all_ms, 500) << "the last of fifty pages heard the change after " << all_ms << " ms";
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
    ASSERT_TRUE(pages.back()->read_until("HTTP/1.1 ", milliseconds(3000)));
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
  ASSERT_TRUE(page.read_until("event: state", milliseconds(2000)));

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
    auto t0 = Clock::now();
    std::string answer = ask("GET", "/api/state");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("\"drawer\":\"shut\""), std::string::npos);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count(), 200);
    std::this_thread::sleep_for(milliseconds(200));
  }
  ASSERT_TRUE(run->commit());
  click.join();
  EXPECT_EQ(status_line(fault_answer), "HTTP/1.1 200 OK") << fault_answer;
  EXPECT_TRUE(page.read_until("\"paper\":\"out\"", milliseconds(2000)));
  EXPECT_NE(page.received().find("\"drawer\":\"open\""), std::string::npos);

  // A writer that never waits (no busy time-out), its commits seen by the
  // view (a table of its own, so it needs nothing of the printer's
  // layout): the view's reads never take the write lock.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "torvi-emu.db").c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "CREATE TABLE probe(n)", nullptr, nullptr, nullptr), SQLITE_OK);
  int commits = 0;
  for (auto until = Clock::now() + milliseconds(1000); Clock::now() < until; ++commits) {
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO probe VALUES (1); COMMIT;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << "the writer found the database locked at its commit " << commits << ": "
        << sqlite3_errmsg(writer);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  sqlite3_close(writer);
  ASSERT_EQ(emu({"fault", "paper-ok"}), 0);
  EXPECT_TRUE(page.read_until("\"paper\":\"ok\"", milliseconds(2000)));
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

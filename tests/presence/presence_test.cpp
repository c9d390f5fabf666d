// Presence on a clock given step by step, and the broker URL's rules: pure logic, no I/O.
#include "presence/presence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/broker_url.h"

namespace kelta {
namespace {

using presence::Event;
using presence::Tracker;

std::string Text(const std::vector<Event>& events) {
  std::string text;
  for (const Event& e : events) {
    text += e.came ? "came " + e.tag + "@" + std::to_string(e.time) + " "
                   : "went " + e.tag + "@" + std::to_string(e.time) + " last " +
                         std::to_string(e.last_heard) + " x" + std::to_string(e.reads) + " " +
                         presence::BecauseName(e.because) + " ";
  }
  return text;
}

struct PresenceCase {
  const char* name;
  const char* steps;  // "hA@0" heard, "d@5" due, "l" lost, "b@7" back, "e@9" end
  const char* events;
};
void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

class Presence : public testing::TestWithParam<PresenceCase> {};

// A window of 10 ms.
TEST_P(Presence, TellsCameAndWent) {
  Tracker t(10);
  std::string got;
  for (const char* s = GetParam().steps; *s; ++s) {
    const char kind = *s;
    std::string tag;
    if (kind == 'h') tag = std::string(1, *++s);
    long at = 0;
    if (s[1] == '@') {
      char* end = nullptr;
      at = std::strtol(s + 2, &end, 10);
      s = end - 1;
    }
    if (kind == 'h') got += Text(t.Heard(tag, at));
    if (kind == 'd') got += Text(t.Due(at));
    if (kind == 'l') t.ReaderLost();
    if (kind == 'b') t.ReaderBack(at);
    if (kind == 'e') got += Text(t.End(at));
    if (*s == ' ') continue;
  }
  EXPECT_EQ(got, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Tracker, Presence,
    testing::Values(
        PresenceCase{"ComesOnceGoesAfterTheWindow", "hA@0 hA@4 d@13 d@14",
                     "came A@0 went A@14 last 4 x2 silence "},
        PresenceCase{"HeardAgainAfterItWentComesAgain", "hA@0 hA@20 e@21",
                     "came A@0 went A@10 last 0 x1 silence came A@20 went A@21 last 20 x1 end "},
        PresenceCase{"ALostReaderHoldsItsTagsUntilAWindowAfterItIsBack",
                     "hA@0 hB@0 l d@50 b@60 hB@65 d@70 e@71",
                     "came A@0 came B@0 went A@70 last 0 x1 resumed went B@71 last 65 x2 end "},
        PresenceCase{"LostAtTheEndTheyGoThen", "hA@0 l e@99", "came A@0 went A@99 last 0 x1 end "}),
    testing::PrintToStringParamName());

struct UrlCase {
  const char* url;
  const char* parsed;  // "tls user host port prefix", or the error's start
};

TEST(BrokerUrl, ParsesOrRefuses) {
  const UrlCase cases[] = {
      {"mqtt://broker/site/hall", "0  broker 1883 site/hall"},
      {"mqtts://gate1@broker.example:9883/", "1 gate1 broker.example 9883 qm880"},
      {"mqtt://[::1]:1884/a", "0  ::1 1884 a"},
      {"mqtt://gate1:secret@broker/a", "no password in the URL"},
      {"http://broker/a", "the URL is mqtt://"},
      {"mqtt://broker:99999/a", "the port is a number"},
      {"mqtt://broker/a/#", "the topic prefix cannot"},
  };
  for (const UrlCase& c : cases) {
    std::string error;
    const publish::BrokerUrl b = publish::ParseBrokerUrl(c.url, error);
    const std::string got = !error.empty() ? error
                                           : std::to_string(b.tls) + " " + b.user + " " + b.host +
                                                 " " + std::to_string(b.port) + " " + b.prefix;
    EXPECT_EQ(got.substr(0, std::string(c.parsed).size()), c.parsed) << c.url;
  }
  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1"}) {
    EXPECT_TRUE(publish::IsLoopback(host)) << host;
  }
  for (const char* host : {"192.0.2.1", "127.example.net", "localhost.example.net"}) {
    EXPECT_FALSE(publish::IsLoopback(host)) << host;
  }
}

}  // namespace
}  // namespace kelta

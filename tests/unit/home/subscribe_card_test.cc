// What the subscription cards show for a subscription: variant, badge, usage and days colours,
// the traffic and expiry lines, the reset and renew buttons; and the home layout chooser.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "client/controllers/home/subscribe_card_model.h"
#include "home_fixture.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "support/env/test_env.h"

namespace client::home_test {
namespace {

using Model = SubscribeCardModel;
using Clock = std::chrono::system_clock;

// A fixed moment: 2030-01-01 00:00:00 UTC.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1893456000));
// The moment of kNow as a plain number, from which the expiry times are built by adding or taking
// off seconds. The two have to change together, or every day count here shifts.
constexpr std::int64_t kNowSeconds = 1893456000;


// Takes the values through fromJson, so a test sees them as the reader leaves them. Loading has to
// be cleared because a new state counts as loading, and that variant wins over the others.
HomePageState withSubscription(nlohmann::json json) {
  HomePageState s;
  s.loading = false;
  s.subscribeData = SubscribeData::fromJson(json);
  return s;
}

// Month and year cost the same and the quarter costs 0, which gives the renewal test both a tie
// and a price that does not count. With no reset given, the key stays but holds null.
nlohmann::json planJson(std::int64_t renew = 1, std::optional<std::int64_t> reset = 100) {
  return {{"id", 1},           {"name", "Pro"},     {"renew", renew},       {"month_price", 990},
          {"quarter_price", 0}, {"year_price", 990}, {"onetime_price", nullptr},
          {"reset_price", reset ? nlohmann::json(*reset) : nlohmann::json()}};
}

// With no expiry the key is written as null, while with no plan the "plan" key is left out
// altogether. The 0 passed on as expiry is only a filler, since expired_at is set right after.
nlohmann::json subJson(std::optional<std::int64_t> expiredAt, std::int64_t used, std::int64_t allowance,
                       std::optional<nlohmann::json> plan = planJson()) {
  nlohmann::json j = subscribeJson(1, 0, used, "https://sub.test/s");
  j["expired_at"] = expiredAt ? nlohmann::json(*expiredAt) : nlohmann::json();
  j["transfer_enable"] = allowance;
  if (plan) j["plan"] = *plan;
  return j;
}

// Takes away one reason at a time while a later one already stands: the error is expected although
// a subscription is there, and only without the error does the missing plan count.
TEST(SubscribeCardTest, VariantFirstMatch) {
  HomePageState s;
  EXPECT_EQ(Model::from(s, key, kNow).variant, Model::Variant::loading);
  s.loading = false;
  s.loadError = "offline";
  s.subscribeData = subscription(std::nullopt);
  EXPECT_EQ(Model::from(s, key, kNow).variant, Model::Variant::error);
  EXPECT_EQ(Model::from(s, key, kNow).errorText, "offline");
  s.loadError.reset();
  EXPECT_EQ(Model::from(s, key, kNow).variant, Model::Variant::noPlan);
  // Has a plan id but no plan record, so the plan variant is chosen and the name falls back to the
  // text for an unknown plan.
  s.subscribeData = subscription(3);
  EXPECT_EQ(Model::from(s, key, kNow).variant, Model::Variant::plan);
  EXPECT_EQ(Model::from(s, key, kNow).planName, "<home.unknown_plan>") << "no plan record";
  auto empty = planJson();
  empty["name"] = "";
  EXPECT_EQ(Model::from(withSubscription(subJson(kNowSeconds + 86400, 0, 1, empty)), key, kNow).planName, "")
      << "an empty name stays empty";
}

TEST(SubscribeCardTest, UsageColourPercentAndResetButton) {
  struct Case {
    std::int64_t used, allowance;
    CardTone tone;
    const char* percent;
    bool reset;
  };
  // The rows sit on both sides of each limit: primary up to 70%, orange from 71%, error from 91%,
  // and the reset button from 95%. One of 200 is half a percent and shows as 1%, 200 of 100 is
  // held at 100%, and an allowance of 0 gives 0% instead of a division by zero.
  const Case cases[] = {
      {0, 0, CardTone::primary, "0%", false},      {70, 100, CardTone::primary, "70%", false},
      {71, 100, CardTone::orange, "71%", false},   {90, 100, CardTone::orange, "90%", false},
      {91, 100, CardTone::error, "91%", false},    {95, 100, CardTone::error, "95%", true},
      {1, 200, CardTone::primary, "1%", false},    {200, 100, CardTone::error, "100%", true},
  };
  for (const auto& c : cases) {
    // The expiry is 40 days off in every row, so that only the usage differs between them.
    auto m = Model::from(withSubscription(subJson(kNowSeconds + 40 * 86400, c.used, c.allowance)), key, kNow);
    EXPECT_EQ(m.usageTone, c.tone) << c.used << "/" << c.allowance;
    EXPECT_EQ(m.percentText, c.percent) << c.used << "/" << c.allowance;
    EXPECT_EQ(m.percentNumber + "%", c.percent);
    EXPECT_EQ(m.showReset, c.reset) << c.used << "/" << c.allowance;
  }
  // The same 95 of 100 that showed the button above, so only the price can hide it: a reset price
  // of 0 and a missing one both do.
  EXPECT_FALSE(Model::from(withSubscription(subJson(kNowSeconds + 86400 * 40, 95, 100, planJson(1, 0))), key, kNow).showReset);
  EXPECT_FALSE(
      Model::from(withSubscription(subJson(kNowSeconds + 86400 * 40, 95, 100, planJson(1, std::nullopt))), key, kNow)
          .showReset);
}

TEST(SubscribeCardTest, BadgeExpiryLineDaysAndRenewWindow) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> expiredAt;
    std::int64_t renew;
    std::string badge;
    CardTone badgeTone;
    // Needs a renewable plan that has not expired and has less than 24 hours left: 23:59 ahead
    // shows the button, exactly 24 hours ahead does not.
    bool renewShown;
    // Whole days, rounded down: 23 h 59 min is 86340 s and gives 0, 86400 s gives 1, and 7 days
    // plus 10 s still gives 7. There is none without an end or once the plan has expired.
    std::optional<std::int64_t> days;
    // Holds through the seventh day and for an expired plan; 8 days is the first row where it no
    // longer does.
    bool urgent;
    CardTone daysTone;
  };
  const Case cases[] = {
      {"traffic pack", std::nullopt, 1, "purchase.traffic_pack", CardTone::primary, false, std::nullopt, false,
       CardTone::primary},
      // Panels that send a number for "no end" show the plan as the one without an end.
      {"no end sent as -1", -1, 1, "purchase.traffic_pack", CardTone::primary, false, std::nullopt, false,
       CardTone::primary},
      {"no end sent as 0", 0, 1, "purchase.traffic_pack", CardTone::primary, false, std::nullopt, false,
       CardTone::primary},
      {"expired", kNowSeconds - 60, 1, "traffic.expired", CardTone::error, false, std::nullopt, true, CardTone::primary},
      {"23:59 ahead", kNowSeconds + 23 * 3600 + 59 * 60, 1, "home.active", CardTone::green, true, 0, true,
       CardTone::error},
      {"24 h ahead", kNowSeconds + 24 * 3600, 1, "home.active", CardTone::green, false, 1, true, CardTone::error},
      {"23 h, not renewable", kNowSeconds + 23 * 3600, 0, "home.active", CardTone::green, false, 0, true,
       CardTone::error},
      {"7 days", kNowSeconds + 7 * 86400 + 10, 1, "home.active", CardTone::green, false, 7, true, CardTone::error},
      {"8 days", kNowSeconds + 8 * 86400 + 10, 1, "home.active", CardTone::green, false, 8, false, CardTone::orange},
      {"30 days", kNowSeconds + 30 * 86400 + 10, 1, "home.active", CardTone::green, false, 30, false, CardTone::orange},
      {"31 days", kNowSeconds + 31 * 86400 + 10, 1, "home.active", CardTone::green, false, 31, false,
       CardTone::primary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Model::from(withSubscription(subJson(c.expiredAt, 1, 100, planJson(c.renew))), key, kNow);
    EXPECT_EQ(m.badgeKey, c.badge);
    EXPECT_EQ(m.badgeTone, c.badgeTone);
    EXPECT_EQ(m.showRenew, c.renewShown);
    EXPECT_EQ(m.daysLeft, c.days);
    EXPECT_EQ(m.expiryUrgent, c.urgent);
    // A row without days carries a tone only to fill the field, so it is not compared.
    if (c.days) {
      EXPECT_EQ(m.daysTone, c.daysTone);
    }
  }
}

// The expiry and reset lines against a small translation file whose texts show where each
// argument went (the test main runs in UTC).
class SubscribeCardTexts : public testing::Test {
 protected:
  void SetUp() override {
    const char* assets = std::getenv("CLIENT_ASSETS_DIR");
    // Copied into a string because the later setenv calls may change what the pointer refers to; a
    // variable that is not set comes back as a null pointer, which a string cannot be built from.
    savedAssets = assets ? assets : "";
    useTexts(R"({"home.expire_date": "until [{}]", "home.expired_date": "ended [{}]",
                 "traffic.reset_in_days": "reset in [{}] days"})",
             {"en", ""});
  }
  // Back to no texts at all, as the other tests of this program expect.
  void TearDown() override {
    useTexts("{}", l10n::fallbackLocale());
    // Has to follow useTexts, which points the variable at its own directory.
    setenv("CLIENT_ASSETS_DIR", savedAssets.c_str(), 1);
  }
  void useTexts(const std::string& texts, const l10n::Locale& locale) {
    const std::string dir = test_env::freshDir("card-texts");
    std::filesystem::create_directories(dir + "/translations");
    // The stream is a temporary, so it is closed and its text written out at the end of this
    // statement, before setLocale below looks for the file.
    std::ofstream(dir + "/" + l10n::translationAsset(locale)) << texts;
    setenv("CLIENT_ASSETS_DIR", dir.c_str(), 1);
    // Waits until the locale is in place, so a test that builds a model right after this sees the
    // new texts.
    async::blockOn(l10n::setLocale(locale, prefs));
  }
  // This fixture does not derive from HomeBase and so brings its own store, which setLocale
  // requires.
  prefs::Store prefs{test_env::freshPrefsFile()};
  std::string savedAssets;
};

TEST_F(SubscribeCardTexts, ExpiryAndResetLinesCarryTheirDates) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> expiredAt;
    std::optional<std::int64_t> resetDay;
    // Joins the expiry and the reset part with a dot; without a reset day only the expiry is left,
    // with no dot after it.
    const char* expiryLine;
    // Carries the date without the time of day, and no reset part.
    const char* tabletLine;
    const char* resetLine;
  };
  // A reset day of 0 means today and is shown as 0, not taken for a missing one. One minute before
  // kNow falls on the last day of 2029, so the date has to come from the expiry itself and not
  // from the current day.
  const Case cases[] = {
      {"three days ahead, reset today", kNowSeconds + 86400 * 3, 0,
       "until [2030-01-04 00:00:00] · reset in [0] days", "until [2030-01-04]", "reset in [0] days"},
      {"a minute ago", kNowSeconds - 60, std::nullopt, "ended [2029-12-31 23:59:00]", "ended [2029-12-31]", ""},
      {"a traffic pack", std::nullopt, 12, "<home.unlimited> · reset in [12] days", "<home.unlimited>",
       "reset in [12] days"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = subJson(c.expiredAt, 1, 100);
    if (c.resetDay) j["reset_day"] = *c.resetDay;
    const auto m = Model::from(withSubscription(j), key, kNow);
    EXPECT_EQ(m.expiryLine, c.expiryLine);
    EXPECT_EQ(m.tabletExpiryLine, c.tabletLine);
    EXPECT_EQ(m.resetLine, c.resetLine);
  }
}

TEST(SubscribeCardTest, TheTrafficLineSumsUploadAndDownloadWithoutWrapping) {
  struct Case {
    std::int64_t u, d, allowance;
    const char* line;
  };
  // 1024 + 512 = 1536 bytes, which is 1.50 KB. Twice 5000000000000000000 is beyond the largest
  // int64, and a wrapped sum would turn negative; as a floating-point value it is 10^19 / 2^40 =
  // 9094947.02 TB. Twice INT64_MAX is nearly 2^64, hence 2^24 = 16777216 TB.
  const Case cases[] = {
      {1024, 512, 1024, "1.50 KB / 1.00 KB"},
      {0, 0, 0, "0.00 B / 0.00 B"},
      // Two counts whose sum is past 64 bits: as large as it is, as the usage share reads it.
      {5000000000000000000, 5000000000000000000, 1099511627776, "9094947.02 TB / 1.00 TB"},
      {INT64_MAX, INT64_MAX, 0, "16777216.00 TB / 0.00 B"},
  };
  for (const auto& c : cases) {
    // Set on the record itself: what the card does with the counts, whatever the reader lets through.
    HomePageState s = withSubscription(subJson(kNowSeconds + 40 * 86400, 0, c.allowance));
    s.subscribeData->u = c.u;
    s.subscribeData->d = c.d;
    EXPECT_EQ(Model::from(s, key, kNow).trafficLine, c.line) << c.u << " + " << c.d;
  }
}

TEST(SubscribeCardTest, CountsOutsideTheirRangeShowAsMissing) {
  struct Case {
    nlohmann::json u, d, allowance, resetDay;
    const char* traffic;
    const char* reset;
  };
  // The limits are met from both sides: a reset in 366 days is shown, one in 367 is not. In the
  // last row the upload is out of range and counts as 0, so the 1024 bytes of download alone make
  // up the 1.00 KB.
  const Case cases[] = {
      {0, 0, 1024, 3, "0.00 B / 1.00 KB", "3"},
      // A negative count, a traffic beyond any plan, a reset that lies in the past or centuries away.
      {-1, 0, 0, -1, "0.00 B / 0.00 B", nullptr},
      {0, 0, std::int64_t{1} << 61, 367, "0.00 B / 0.00 B", nullptr},
      {std::numeric_limits<std::int64_t>::max(), 1024, 2048, 366, "1.00 KB / 2.00 KB", "366"},
  };
  for (const auto& c : cases) {
    auto j = subJson(kNowSeconds + 86400 * 40, 0, 0);
    j["u"] = c.u;
    j["d"] = c.d;
    j["transfer_enable"] = c.allowance;
    j["reset_day"] = c.resetDay;
    SCOPED_TRACE(j.dump());
    auto m = Model::from(withSubscription(j), key, kNow);
    EXPECT_EQ(m.trafficLine, c.traffic);
    // This test loads no translation file, so the expected line is made by the same lookup as the
    // model's; a null entry stands for an empty line.
    EXPECT_EQ(m.resetLine, c.reset ? l10n::tr("traffic.reset_in_days", {c.reset}) : "");
  }
}

TEST(SubscribeCardTest, RenewalTakesTheCheapestPeriod) {
  auto s = SubscribeData::fromJson(subJson(kNowSeconds + 3600, 1, 100));
  auto renewal = Model::renewal(s);
  ASSERT_TRUE(renewal);
  // Month and year both cost 990 and the first of them is taken. The quarter at 0 counts as not
  // offered, or it would win as the cheapest, and the reset price of 100 is no period.
  EXPECT_EQ(renewal->key, "month_price");
  EXPECT_EQ(renewal->price, 990);
  auto noPlan = SubscribeData::fromJson(subJson(kNowSeconds + 3600, 1, 100, std::nullopt));
  // The subscription still has its plan id, but without the plan record there are no prices to
  // choose from.
  EXPECT_FALSE(Model::renewal(noPlan));
}

// Landscape starts only when the width is above the height, so 600 by 600 is still portrait. In
// landscape the height decides: 600 gives the tablet layout and 599 the phone one, and 647 by 400
// is a phone although its width is over 600.
TEST(HomeLayoutTest, PortraitUnlessWiderThanTallTabletFrom600) {
  EXPECT_EQ(chooseHomeLayout(400, 647), HomeLayout::portrait);
  EXPECT_EQ(chooseHomeLayout(600, 600), HomeLayout::portrait);
  EXPECT_EQ(chooseHomeLayout(1000, 600), HomeLayout::landscapeTablet);
  EXPECT_EQ(chooseHomeLayout(1000, 599), HomeLayout::landscapePhone);
  EXPECT_EQ(chooseHomeLayout(647, 400), HomeLayout::landscapePhone);
}

}  // namespace
}  // namespace client::home_test

/*
 * Checks how panel JSON of uncertain shape becomes model values: the readers in json_read first,
 * then the models whose fromJson is built on such reading, and last the text form of byte counts.
 * Most tests walk a table of input and expected result, and print the input on a failure so that
 * the row can be found. Money is held as whole fen, while some fields arrive in yuan and are
 * multiplied by 100, so rounding is pinned down in several places. An unreadable value mostly
 * becomes none or a default, but a few payment and coupon fields throw ModelTypeError instead.
 * Nothing is shared between the tests; the expiry texts depend on the process time zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/models/coupon_data.h"
#include "client/models/format_traffic.h"
#include "client/models/json_readers.h"
#include "client/models/order_detail.h"
#include "client/models/payment_data.h"
#include "client/models/plan_data.h"
#include "client/models/subscribe_data.h"

using nlohmann::json;
using std::nullopt;
using std::optional;

namespace {

// One input with the results of two readers: lenient is what asInt gives, amount what asAmount
// gives. In the table below they part only on booleans, which asInt reads as 1 and 0 and asAmount
// refuses.
struct IntCase {
  json value;
  optional<int64_t> lenient;
  optional<int64_t> amount;
};

TEST(JsonReaders, IntegerReadersTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Reals are cut toward zero (-12.9 gives -12), but text must be a whole integer, so "15.00"
  // gives none although the number 15.0 would be readable. Text may have spaces around it, a sign
  // and a 0x prefix. The bounds matter because INT64_MAX has no exact double:
  // 9223372036854775808.0 is 2^63, one too many, and a check against INT64_MAX converted to double
  // would let it through. -2^63 is exact and equals INT64_MIN.
  const IntCase cases[] = {
      {12, 12, 12},
      {-7, -7, -7},
      {12.9, 12, 12},
      {-12.9, -12, -12},
      {"12", 12, 12},
      {"  -12 ", -12, -12},
      {"+5", 5, 5},
      {"0x1F", 31, 31},
      {"-0x10", -16, -16},
      {"15.00", nullopt, nullopt},
      {"abc", nullopt, nullopt},
      {"", nullopt, nullopt},
      {"0x", nullopt, nullopt},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MIN},
      {"9223372036854775808", nullopt, nullopt},
      {true, 1, nullopt},
      {false, 0, nullopt},
      {nullptr, nullopt, nullopt},
      {json::array({1}), nullopt, nullopt},
      {json::object(), nullopt, nullopt},
      // Reals that no 64-bit integer holds give none, never a wrapped or undefined value.
      {json(nan), nullopt, nullopt},
      {json(inf), nullopt, nullopt},
      {json(-inf), nullopt, nullopt},
      {1e300, nullopt, nullopt},
      {9223372036854775808.0, nullopt, nullopt},
      {-9223372036854775808.0, INT64_MIN, INT64_MIN},
      {json(uint64_t{18446744073709551615ULL}), nullopt, nullopt},
  };
  for (const auto& c : cases) {
    // The JSON library dumps NaN and both infinities as null, so a failure in those rows is traced
    // as null too.
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(client::json_read::asInt(c.value), c.lenient);
    EXPECT_EQ(client::json_read::asAmount(c.value), c.amount);
  }
}

TEST(JsonReaders, MoneyTakesARealWithinAMillionthOfAWholeNumberAsThatNumber) {
  struct Case {
    json value;
    optional<int64_t> fen;  // asFen and asAmount; asInt truncates every real
    optional<int64_t> truncated;
  };
  // The tolerance works on both sides of zero: 1998.9999999 is 0.0000001 short of 1999 and becomes
  // 1999, and -0.9999995 becomes -1. 1998.999998 is 0.000002 short, outside the tolerance, so it
  // is cut to 1998. Plain truncation would lose a fen whenever a product such as 19.99 * 100 lands
  // just below its true value.
  const Case cases[] = {
      {1998.9999999, 1999, 1998},       {1998.9999999999998, 1999, 1998}, {1999.0000001, 1999, 1999},
      {-4.9999999, -5, -4},             {1998.999998, 1998, 1998},        {1998.99, 1998, 1998},
      {12.9, 12, 12},                   {0.0000004, 0, 0},                {-0.9999995, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(client::json_read::asFen(c.value), c.fen);
    EXPECT_EQ(client::json_read::asAmount(c.value), c.fen);
    EXPECT_EQ(client::json_read::asInt(c.value), c.truncated);
  }
  // Booleans separate the two money readers: asFen takes true as 1, asAmount gives none. Swapping
  // one for the other in a model therefore changes what that model accepts.
  EXPECT_EQ(client::json_read::asFen(true), 1);
  EXPECT_EQ(client::json_read::asAmount(true), nullopt);
  EXPECT_EQ(client::OrderDetail::fromJson({{"total_amount", 1998.9999999}}).totalAmount, 1999);
}

TEST(JsonReaders, TextFormTable) {
  // The text keeps the kind of number visible: 3.0 stays "3.0" and negative zero keeps its sign.
  // It is not simply the library's dump, which writes 1e-7 as 1e-07 and null as "null" rather than
  // as empty text.
  const std::pair<json, std::string> cases[] = {
      {"text", "text"}, {12, "12"},       {12.5, "12.5"},    {3.0, "3.0"},
      {true, "true"},   {false, "false"}, {nullptr, ""},     {1e21, "1e+21"},
      {1e-7, "1e-7"},   {0.1, "0.1"},     {-0.0, "-0.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(client::json_read::textForm(value), text) << value.dump();
}

TEST(JsonReaders, YuanToFenTable) {
  // The result is rounded to the nearest fen with halves going away from zero: 0.125 yuan is 12.5
  // fen and gives 13, "-0.005" is -0.5 fen and gives -1. Unlike the integer readers, this one
  // takes decimal and exponent text. A value that is not finite, or whose fen do not fit in 64
  // bits, gives none.
  const std::pair<json, optional<int64_t>> cases[] = {
      {"19.99", 1999},  // 19.99 * 100 is 1998.9999999999998 in doubles
      {0.125, 13},      {10, 1000},       {"abc", nullopt}, {nullptr, nullopt},
      {" 1e2 ", 10000}, {"-2.5", -250},   {"-0.005", -1},   {true, nullopt},
      {"1e400", nullopt}, {"NaN", nullopt}, {"Infinity", nullopt}, {1e300, nullopt},
      {"", nullopt},    {".5", 50},       {"1.", 100},      {"1e", nullopt},
  };
  for (const auto& [value, fen] : cases) EXPECT_EQ(client::json_read::yuanToFen(value), fen) << value.dump();
}

TEST(PlanData, PriceFallbackTable) {
  struct Case {
    json plan;
    optional<int64_t> month;
  };
  // month_price is in fen and comes first; prices.monthly is in yuan and is used when month_price
  // cannot be read. A month_price of 0 is a price, so it wins over 99 yuan. "15.00" is no integer
  // text, so that row falls through to 12 yuan, 1200 fen. Treating 0 as missing, or reading
  // "15.00" as 15 fen, would change what the user is charged.
  const Case cases[] = {
      {{{"month_price", 0}, {"prices", {{"monthly", 99}}}}, 0},
      {{{"month_price", "1500"}}, 1500},
      {{{"month_price", "15.00"}, {"prices", {{"monthly", 12}}}}, 1200},
      {{{"prices", {{"monthly", "19.99"}}}}, 1999},
      {{{"prices", {{"monthly", 0.125}}}}, 13},
      {{{"prices", {{"monthly", "abc"}}}}, nullopt},
      {{{"prices", "19.99"}}, nullopt},
      {{{"month_price", true}}, 1},
      {{{"month_price", nullptr}, {"prices", {{"monthly", 1}}}}, 100},
      {{{"month_price", 1998.9999999}}, 1999},  // yuan times 100 in floating point
      {{{"month_price", 1998.5}}, 1998},
      {json::object(), nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(client::PlanData::fromJson(c.plan).monthPrice, c.month) << c.plan.dump();
}

TEST(PlanData, ReadsEveryPeriodAndTheRest) {
  // Apart from quarter_price, the prices here exist only under prices, in yuan, so each expected
  // value is a hundred times its input: reset_traffic 1.5 gives 150. The month has neither form
  // and must stay none, not 0, which would mean free.
  const json plan = {{"id", "7"},
                     {"name", "Pro"},
                     {"content", 5},
                     {"transfer_enable", 100.7},
                     {"quarter_price", 300},
                     {"prices",
                      {{"half_yearly", 5}, {"yearly", 6}, {"two_yearly", 7}, {"three_yearly", 8},
                       {"onetime", 9}, {"reset_traffic", 1.5}}}};
  const auto p = client::PlanData::fromJson(plan);
  EXPECT_EQ(p.id, 7);
  EXPECT_EQ(p.name, "Pro");
  EXPECT_EQ(p.content, "5");
  EXPECT_EQ(p.transferEnable, 100);
  EXPECT_EQ(p.renew, 0);
  EXPECT_EQ(p.monthPrice, nullopt);
  EXPECT_EQ(p.quarterPrice, 300);
  EXPECT_EQ(p.halfYearPrice, 500);
  EXPECT_EQ(p.yearPrice, 600);
  EXPECT_EQ(p.twoYearPrice, 700);
  EXPECT_EQ(p.threeYearPrice, 800);
  EXPECT_EQ(p.onetimePrice, 900);
  EXPECT_EQ(p.resetPrice, 150);
  // A record that is not an object at all reads as an empty plan.
  EXPECT_EQ(client::PlanData::fromJson(json::array()).id, 0);
}

TEST(PaymentData, TotalFeeTable) {
  struct Case {
    json method;
    int64_t amount;
    int64_t fee;
  };
  // The fee is the percentage of the amount plus the fixed part, rounded, then held between 0 and
  // INT64_MAX. 50 percent of 5 is 2.5 and gives 3; 2.5 percent of 1000 plus 100 gives 125. The
  // lower bound applies to the sum and not to its parts: 10 percent of 1500 less 100 is 50, so a
  // negative fixed part still counts. Unreadable parts count as no fee.
  const Case cases[] = {
      {{{"handling_fee_percent", 50}}, 5, 3},
      {{{"handling_fee_percent", "2.5"}, {"handling_fee_fixed", 100}}, 1000, 125},
      {json::object(), 1000, 0},
      {{{"handling_fee_percent", "x"}, {"handling_fee_fixed", nullptr}}, 1000, 0},
      {{{"handling_fee_fixed", "1e400"}}, 1000, 0},
      {{{"handling_fee_percent", -50}}, 5, 0},  // a fee below zero would lower the amount to pay
      {{{"handling_fee_fixed", -100}, {"handling_fee_percent", 10}}, 1500, 50},
      {{{"handling_fee_fixed", 1e300}}, 1, INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::PaymentData::fromJson(c.method).totalFee(c.amount), c.fee) << c.method.dump();
  }
}

TEST(PaymentData, FieldsAndTypeErrors) {
  const auto p = client::PaymentData::fromJson(
      {{"id", 3}, {"name", "Card"}, {"icon", nullptr}, {"payment", "x"}, {"handling_fee_fixed", "12"}});
  EXPECT_EQ(p.id, 3);
  EXPECT_EQ(p.name, "Card");
  EXPECT_EQ(p.handlingFeeFixed, 12.0);
  EXPECT_EQ(p.handlingFeePercent, nullopt);
  EXPECT_EQ(client::PaymentData::fromJson({{"id", nullptr}}).id, 0);
  using client::json_read::ModelTypeError;
  // The id is strict where the fees are lenient: null reads as 0, but the text "3" and the real
  // 3.0 both throw, while handling_fee_fixed above takes the text "12".
  EXPECT_THROW(client::PaymentData::fromJson({{"id", "3"}}), ModelTypeError);
  EXPECT_THROW(client::PaymentData::fromJson({{"id", 3.0}}), ModelTypeError);
  EXPECT_THROW(client::PaymentData::fromJson({{"icon", 1}}), ModelTypeError);
}

TEST(CouponData, DiscountTable) {
  struct Case {
    json coupon;
    int64_t price;
    int64_t discount;
  };
  // Type 2 is a percentage, type 1 a fixed amount, and neither takes off more than the price: 5000
  // off 1990 gives 1990. 15 percent of 1990 is 298.5 and rounds to 299. A value of 15.9 is cut to
  // 15 first, hence 299 again and not 316.
  const Case cases[] = {
      {{{"type", 2}, {"value", 15}}, 1990, 299},
      {{{"type", 1}, {"value", 5000}}, 1990, 1990},
      {{{"value", 300}}, 1990, 300},  // missing type is a fixed amount
      {{{"type", 2}}, 1990, 0},
      {{{"type", 2}, {"value", 15.9}}, 1990, 299},
      {{{"type", 2}, {"value", INT64_MAX}}, INT64_MAX, INT64_MAX},  // no wrap on the product
      {{{"type", 2}, {"value", 1e300}}, 1990, 0},                   // unfit value reads as none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::CouponData::fromJson(c.coupon).discountAmount(c.price), c.discount) << c.coupon.dump();
  }
}

TEST(CouponData, LimitPeriodAndTypeErrors) {
  const auto c = client::CouponData::fromJson({{"limit_period", {"month_price", 3}}});
  ASSERT_TRUE(c.limitPeriod);
  // Entries of limit_period are turned into text, so the number 3 becomes "3". A limit_period that
  // is not a list reads as none, not as a list of one.
  EXPECT_EQ(*c.limitPeriod, (std::vector<std::string>{"month_price", "3"}));
  EXPECT_FALSE(client::CouponData::fromJson({{"limit_period", "month_price"}}).limitPeriod);
  EXPECT_EQ(client::CouponData::fromJson({{"type", nullptr}}).type, 1);
  using client::json_read::ModelTypeError;
  // Wrongly typed fields throw here, yet a value of 1e300 in the table above does not: it is a
  // number, merely one that does not fit.
  EXPECT_THROW(client::CouponData::fromJson({{"type", "2"}}), ModelTypeError);
  EXPECT_THROW(client::CouponData::fromJson({{"type", 2.0}}), ModelTypeError);
  EXPECT_THROW(client::CouponData::fromJson({{"value", "15"}}), ModelTypeError);
}

TEST(OrderDetail, AmountsTable) {
  // Order amounts follow asAmount rather than asFen, which shows in get_amount: true gives none
  // instead of 1. Negative amounts are kept, unlike the fee, which stops at 0. The key bounus is
  // the one that fills bonus.
  const auto o = client::OrderDetail::fromJson({{"total_amount", 12.9},
                                                {"balance_amount", -3},
                                                {"surplus_amount", "x"},
                                                {"bounus", "300"},
                                                {"get_amount", true}});
  EXPECT_EQ(o.totalAmount, 12);
  EXPECT_EQ(o.balanceAmount, -3);
  EXPECT_EQ(o.surplusAmount, nullopt);
  EXPECT_EQ(o.refundAmount, nullopt);
  EXPECT_EQ(o.bonus, 300);
  EXPECT_EQ(o.getAmount, nullopt);
}

TEST(SubscribeData, UsageTable) {
  struct Case {
    json sub;
    double share;
    bool exhausted;
  };
  // Despite its name, usagePercent is a share from 0 to 1: u plus d over transfer_enable, held at
  // 1, so 150 of 100 gives 1.0. With no allowance the share is 0 and the traffic does not count as
  // exhausted. In the row with d at 60, the INT64_MAX in u reads as 0, which leaves 60 of 100;
  // adding it unread would overflow.
  const Case cases[] = {
      {{{"u", 10}, {"d", 10}, {"transfer_enable", 0}}, 0.0, false},
      {{{"u", 100}, {"d", 50}, {"transfer_enable", 100}}, 1.0, true},
      {{{"u", "12"}, {"transfer_enable", 100}}, 0.12, false},
      {{{"u", true}, {"transfer_enable", 100}}, 0.01, false},
      // Counts outside their range read as missing, 0: no negative share, no allowance of
      // eight exbibytes.
      {{{"u", -50}, {"transfer_enable", 100}}, 0.0, false},
      {{{"u", INT64_MAX}, {"d", INT64_MAX}, {"transfer_enable", INT64_MAX}}, 0.0, false},
      {{{"u", INT64_MAX}, {"d", 60}, {"transfer_enable", 100}}, 0.6, false},
      {{{"u", 100}, {"transfer_enable", 100}}, 1.0, true},
  };
  for (const auto& c : cases) {
    const auto s = client::SubscribeData::fromJson(c.sub);
    EXPECT_DOUBLE_EQ(s.usagePercent(), c.share) << c.sub.dump();
    EXPECT_EQ(s.isTrafficExhausted(), c.exhausted) << c.sub.dump();
  }
}

TEST(SubscribeData, FieldsAndPlan) {
  const auto s = client::SubscribeData::fromJson({{"plan_id", "3"},
                                                  {"token", "tok"},
                                                  {"email", "a@b.c"},
                                                  {"uuid", 42},
                                                  {"subscribe_url", "https://x/s?token=t"},
                                                  {"reset_day", 5.5},
                                                  {"plan", {{"id", 3}, {"month_price", 100}}}});
  EXPECT_EQ(s.planId, 3);
  EXPECT_EQ(s.token, "tok");
  EXPECT_EQ(s.uuid, "42");
  EXPECT_EQ(s.resetDay, 5);
  ASSERT_TRUE(s.plan);
  EXPECT_EQ(s.plan->monthPrice, 100);
  // A plan that is not an object leaves the subscription without one, whereas PlanData::fromJson
  // by itself would return an empty plan.
  EXPECT_FALSE(client::SubscribeData::fromJson({{"plan", "basic"}}).plan);
  EXPECT_FALSE(client::SubscribeData::fromJson(json::object()).planId);
}

TEST(SubscribeData, ExpiryAgainstAFractionalNow) {
  using namespace std::chrono;
  // The quarter second tells a comparison in fine units from one in whole seconds: cut to seconds,
  // now would equal 1'700'000'000 and that expiry would not yet be past.
  const auto now = system_clock::time_point(seconds(1'700'000'000) + milliseconds(250));
  const auto at = [](json v) { return client::SubscribeData::fromJson({{"expired_at", v}}); };
  EXPECT_FALSE(at(nullptr).isExpired(now));
  EXPECT_FALSE(at(nullptr).expiredAtFormatted());
  EXPECT_TRUE(at(1'699'999'999).isExpired(now));
  EXPECT_TRUE(at(1'700'000'000).isExpired(now));  // now is a quarter second past it
  EXPECT_FALSE(at(1'700'000'001).isExpired(now));
  // INT64_MAX seconds overflow 64 bits once scaled to milliseconds or finer. The expiry has to
  // stay in the future and have no text, rather than wrap round to a date in the past.
  EXPECT_FALSE(at(INT64_MAX).isExpired(now));
  EXPECT_FALSE(at(INT64_MAX).expiredAtFormatted());
}

// Panels mark a plan without an end with 0 or -1 as well as with null.
TEST(SubscribeData, ANumberAtOrBefore1970IsNoExpiry) {
  using namespace std::chrono;
  const auto now = system_clock::time_point(seconds(1'700'000'000));
  for (const json& sent : {json(-1), json(0), json("0"), json(-86400), json(INT64_MIN)}) {
    SCOPED_TRACE(sent.dump());
    const auto s = client::SubscribeData::fromJson({{"expired_at", sent}});
    EXPECT_FALSE(s.expiredAt);
    EXPECT_FALSE(s.isExpired(now));
    EXPECT_FALSE(s.expiredAtFormatted());
  }
  // 1 is the smallest number that counts as a real expiry, so the cut lies exactly between 0 and
  // 1.
  EXPECT_TRUE(client::SubscribeData::fromJson({{"expired_at", 1}}).isExpired(now));
}

TEST(SubscribeData, ExpiryTextInLocalTime) {
  // The test main pins TZ to UTC.
  const auto s = client::SubscribeData::fromJson({{"expired_at", 1741338300}});
  // The month, day, hour and minute here have a single digit, so a format without zero padding
  // would fail.
  EXPECT_EQ(s.expiredAtFormatted(), "2025-03-07 09:05:00");
  EXPECT_EQ(client::SubscribeData::fromJson({{"expired_at", 1}}).expiredAtFormatted(), "1970-01-01 00:00:01");
}

TEST(FormatTraffic, Table) {
  const int64_t kb = 1024, tb = kb * kb * kb * kb;
  // The unit is picked before rounding, which is why 1023 MB plus 1023 KB shows as 1024.00 MB. TB
  // is the last unit, so INT64_MAX, just under 2^63, divided by 2^40 gives 8388608.00 TB. 1152
  // bytes are exactly 1.125 KB; printf alone would usually round that tie to the even digit and
  // print 1.12.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0.00 B"},
      {1023, "1023.00 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1152, "1.13 KB"},  // 1.125 exactly: the tie goes up
      {kb * kb * 1023 + kb * 1023, "1024.00 MB"},  // just under a GB stays in MB
      {tb * 1024, "1024.00 TB"},
      {kb * kb * kb * 5 / 2, "2.50 GB"},
      {-5, "-5.00 B"},
      {INT64_MAX, "8388608.00 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(client::formatTraffic(bytes), text) << bytes;
}

}  // namespace

/*
 * Drives the clock from a fake source and checks how an environment variable scales waiting times.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/clock.h"
#include "common/intervals.h"

namespace {

uint64_t g_fake_now = 0;
uint64_t fake_now() { return g_fake_now; }

TEST(Clock, ReplaceableSourceDrivesNow) {
  set_clock_source(fake_now);
  g_fake_now = 12345;
  EXPECT_EQ(clock_now_ms(), 12345u);
  g_fake_now += 500;
  EXPECT_EQ(clock_now_ms(), 12845u);
  set_clock_source(nullptr);
  EXPECT_NE(clock_now_ms(), 12845u);
}

TEST(Intervals, DefaultKeepsEveryValue) {
  // Each test case runs in its own process; the divisor is read once per process.
  unsetenv("CORVANE_TIME_DIVISOR");
  EXPECT_EQ(time_divisor(), 1);
  EXPECT_EQ(scaled_ms(1000), 1000);
  EXPECT_EQ(scaled_ms(0), 0);
}

TEST(Intervals, DivisorShortensButNeverToZero) {
  setenv("CORVANE_TIME_DIVISOR", "100", 1);
  EXPECT_EQ(scaled_ms(1000), 10);
  // Integer division makes 30 / 100 zero, so the result is raised to 1; a wait given as 0 stays 0.
  EXPECT_EQ(scaled_ms(30), 1);
  EXPECT_EQ(scaled_ms(0), 0);
}

}  // namespace

/*
 * Checks the conversions around the speech engine: bytes to samples, engine times to milliseconds,
 * and the number of threads taken from the CPUs allowed.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <limits>
#include <string>

#include "commands/transcription/engine/run.h"

namespace {

using namespace quorvane_lib::commands::transcription::engine;

TEST(TranscriptionEngine, SamplesAreDividedBy32768) {
  // The length is given because the bytes include zeros. Each pair is low byte first: 00 80 is
  // -32768, hence -1.0.
  const std::string bytes("\x00\x80" "\xff\x7f" "\x00\x00" "\xff\xff", 8);
  auto samples = pcm16_to_f32_samples(bytes);
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0], -1.0f);
  EXPECT_EQ(samples[1], 32767.0f / 32768.0f);
  EXPECT_EQ(samples[2], 0.0f);
  EXPECT_EQ(samples[3], -1.0f / 32768.0f);
}

TEST(TranscriptionEngine, EngineTimesSaturate) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Times count in steps of ten milliseconds. Negative ones become 0, and a product too large
  // becomes the maximum.
  EXPECT_EQ(engine_time_ms(-5), 0u);
  EXPECT_EQ(engine_time_ms(0), 0u);
  EXPECT_EQ(engine_time_ms(123), 1230u);
  EXPECT_EQ(engine_time_ms(std::numeric_limits<std::int64_t>::max()), kMax);
}

TEST(TranscriptionEngine, ThreadCountFollowsTheAffinityUpToFour) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  EXPECT_EQ(transcription_thread_count(), 1);
  // Restored before the second check, so later tests keep their CPUs.
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_EQ(transcription_thread_count(), std::min(4, CPU_COUNT(&saved)));
}

}  // namespace

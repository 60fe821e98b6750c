/*
 * Checks the pure functions behind storing a recording, without database or files. Raw samples are
 * measured, limited and hashed as the WAV file they will become, and a finished WAV file is
 * checked against its own header. The last two tests cover the text forms accepted for ids and
 * times.
 */
#include "commands/audio/recording.h"

#include <gtest/gtest.h>

#include "commands/audio/header_values.h"
#include "core/sha256.h"

namespace audio = quorvane_lib::commands::audio;

namespace {

std::string message_of(const quorvane_lib::Result<audio::PreparedRecording>& r) {
  return r ? std::string("ok") : r.error().message();
}

TEST(RecordingSamples, LimitsAndDurations) {
  // Sound takes 32 bytes per millisecond, rounded down: 2 bytes give 0 ms, 32 give 1, and
  // 460'800'000 give 14'400'000 ms, exactly 4 hours. One more sample is refused, as is an odd
  // size, because a sample has two bytes.
  struct Case {
    std::uint64_t size;
    std::string want;  // "ok <ms>" or the message
  } cases[] = {
      {2, "ok 0"},
      {32, "ok 1"},
      {460'800'000, "ok 14400000"},
      {460'800'002, "a recording lasts 4 hours at most"},
      {3, "the recording ends in the middle of a sample"},
      {0, "the recording holds no sound"},
  };
  for (const auto& c : cases) {
    // The largest accepted case holds about 460 MB here and needs as much again for the encoded
    // copy below.
    std::string samples(c.size, '\x01');
    auto prepared = audio::prepare_recording_samples(samples);
    std::string got = prepared ? "ok " + std::to_string(prepared->durationMs) : message_of(prepared);
    EXPECT_EQ(got, c.want) << c.size;
    if (prepared) {
      EXPECT_EQ(prepared->file_size(), c.size + 44);
      // The hash has to cover header and samples together, as it would for the encoded file.
      EXPECT_EQ(prepared->sha256, quorvane_lib::sha256_hex(audio::encode_recording_wav(samples)));
    }
  }
}

TEST(RecordingSamples, CheckOfAStoredFile) {
  const std::string good = audio::encode_recording_wav(std::string(64, '\x02'));
  EXPECT_EQ(message_of(audio::check_recording_wav(good)), "ok");
  EXPECT_EQ(audio::check_recording_wav(good)->durationMs, 2u);
  std::string riff_off = good;
  // Byte 4 is the low byte of the RIFF size, here 64 + 36 = 100, so the header now claims 101.
  riff_off[4] = static_cast<char>(riff_off[4] + 1);
  std::string other_chunk = audio::recording_wav_header(64);
  // Replaces the chunk name at offset 36 and leaves all sizes correct, so only the name can cause
  // the refusal.
  other_chunk.replace(36, 4, "LIST");
  other_chunk += std::string(64, '\x02');
  // No samples, an odd number of them, a wrong RIFF size, another chunk, and a file cut to one
  // sample all give the same message.
  const std::string refused[] = {audio::recording_wav_header(0), audio::encode_recording_wav("abc"), riff_off,
                                 other_chunk, good.substr(0, 46)};
  for (const auto& bytes : refused)
    EXPECT_EQ(message_of(audio::check_recording_wav(bytes)), "the recording ends in the middle of a sample")
        << bytes.size();
}

TEST(RecordingHeaders, UuidForms) {
  for (const char* yes : {"6ba7b8109dad11d180b400c04fd430c8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                          "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8"})
    EXPECT_TRUE(audio::is_uuid_text(yes)) << yes;
  // Braces are accepted only around the hyphenated form and not after the urn prefix. The fourth
  // text lacks a hyphen but has an 'x' at the end, so it reaches the usual 36 characters and
  // length alone would not catch it.
  for (const char* no : {"", "123", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810-9dad-11d1-80b400c04fd430c8x",
                         "{6ba7b8109dad11d180b400c04fd430c8}", "urn:uuid:{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
                         "6ba7b810-9dad-11d1-80b4-00c04fd430cg"})
    EXPECT_FALSE(audio::is_uuid_text(no)) << no;
}

TEST(RecordingHeaders, DecimalTimes) {
  // The whole text must be a number that fits. 18446744073709551616 is 2^64, which would wrap to 0
  // if overflow went unnoticed, and the smallest value has no positive counterpart in 64 bits.
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {{"+17", 17},
               {"-5", -5},
               {"0", 0},
               {"9223372036854775807", INT64_MAX},
               {"-9223372036854775808", INT64_MIN},
               {"9223372036854775808", std::nullopt},
               {"18446744073709551616", std::nullopt},
               {"", std::nullopt},
               {"+", std::nullopt},
               {"abc", std::nullopt},
               {" 1", std::nullopt},
               {"1.5", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(audio::parse_decimal_i64(c.text), c.want) << c.text;
}

}  // namespace

/*
 * Turns a recording into a transcript with timed words. transcribe_recording verifies the model,
 * reads and hashes the recording, and passes its samples to run_transcription_engine, which runs
 * the engine and shapes its segments, calling build_segment_words for the words of each.
 * Afterwards the file is hashed again, so a transcript is returned only if the recording still has
 * the same content and stamp. The job is shared throughout: it carries progress out and the cancel
 * flag in.
 */
#include "commands/transcription/engine/run.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "commands/audio/recording.h"
#include "commands/transcription/errors.h"
#include "commands/transcription/model/model.h"
#include "core/read_file.h"
#include "json/utf8.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::transcription::engine {

namespace {

constexpr std::size_t kWavHeaderBytes = 44;

// When lo exceeds hi the result is lo, a case std::clamp leaves undefined.
std::uint64_t limit(std::uint64_t value, std::uint64_t lo, std::uint64_t hi) { return std::max(lo, std::min(value, hi)); }

// Marks that belong to the word after them, even when white space stands between.
bool is_opening_mark(char32_t c) {
  return c == U'"' || c == U'(' || c == U'[' || c == U'{' || c == U'\u00AB' || c == U'\u201C';
}

struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Pieces of `text` between runs of White_Space, as byte ranges.
std::vector<Piece> white_space_pieces(std::string_view text) {
  std::vector<Piece> pieces;
  std::size_t i = 0;
  std::optional<std::size_t> start;
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = 0;
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the character's length, which holds for valid UTF-8 alone;
    // build_segment_words checks that before calling. The next line keeps a cut-off character
    // inside the text.
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    n = std::min(n, text.size() - i);
    std::u32string decoded = vault::decode_utf8(text.substr(i, n));
    c = decoded.empty() ? 0 : decoded.front();
    i += n;
    if (vault::is_white_space(c)) {
      if (start) pieces.push_back({*start, at});
      start.reset();
    } else if (!start) {
      start = at;
    }
  }
  if (start) pieces.push_back({*start, text.size()});
  return pieces;
}

bool all_opening_marks(std::string_view piece) {
  std::u32string chars = vault::decode_utf8(piece);
  // all_of is true for an empty range, so emptiness is ruled out first.
  if (chars.empty()) return false;
  return std::all_of(chars.begin(), chars.end(), is_opening_mark);
}

bool has_alphanumeric(std::string_view piece) {
  std::u32string chars = vault::decode_utf8(piece);
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return vault::is_alphanumeric(c); });
}

}  // namespace

// Bytes 00 80 make 0x8000, which is -32768 and gives -1.0; FF 7F gives just under 1.0. An odd last
// byte is ignored.
std::vector<float> pcm16_to_f32_samples(std::string_view sample_bytes) {
  std::vector<float> out(sample_bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto lo = static_cast<std::uint16_t>(static_cast<unsigned char>(sample_bytes[2 * i]));
    auto hi = static_cast<std::uint16_t>(static_cast<unsigned char>(sample_bytes[2 * i + 1]));
    auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    out[i] = static_cast<float>(value) / 32768.0f;
  }
  return out;
}

std::uint64_t engine_time_ms(std::int64_t t) {
  if (t <= 0) return 0;
  auto value = static_cast<std::uint64_t>(t);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (value > kMax / 10) return kMax;
  return value * 10;
}

int transcription_thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Asks for the CPUs allowed to the calling thread, which may be fewer than the machine has.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  if (count < 1) return 1;
  return std::min(count, 4);
}

std::string collect_segment_bytes(const std::vector<TokenPiece>& tokens) {
  std::string out;
  for (const TokenPiece& t : tokens) out += t.bytes;
  return out;
}

// Tokens and words are cut at different places, so the token bytes are joined, split at white
// space, and each piece is mapped back to tokens by byte offset. With " Hel" (0-100 ms), "lo"
// (100-200) and " world" (200-500), "Hello" is bytes 1 to 6: it starts with the first token ending
// after byte 1 and ends with the last token starting before byte 6, giving 0-200 ms.
Result<std::vector<Word>> build_segment_words(const std::vector<TokenPiece>& tokens, std::uint64_t segment_start,
                                              std::uint64_t segment_end) {
  const std::uint64_t S = segment_start;
  const std::uint64_t E = segment_end;
  std::string text = collect_segment_bytes(tokens);
  // Checked on the joined text, since one character may be split over two tokens.
  if (!json::is_valid_utf8(text)) return transcription_failure(kPhaseTranscribe, "the engine's text is not valid UTF-8");
  std::vector<std::size_t> starts, ends;
  std::size_t at = 0;
  for (const TokenPiece& t : tokens) {
    starts.push_back(at);
    at += t.bytes.size();
    ends.push_back(at);
  }
  std::vector<Word> words;
  std::string prefix;
  std::uint64_t prefix_start = 0;
  for (const Piece& piece : white_space_pieces(text)) {
    std::string_view body = std::string_view(text).substr(piece.begin, piece.end - piece.begin);
    std::uint64_t J = S;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
      if (ends[k] > piece.begin) {
        J = tokens[k].startMs;
        break;
      }
    }
    std::uint64_t X = E;
    for (std::size_t k = tokens.size(); k-- > 0;) {
      if (starts[k] < piece.end) {
        X = tokens[k].endMs;
        break;
      }
    }
    // Opening marks standing alone wait for the next word. The time of the first one is kept, as
    // the word will start there.
    if (all_opening_marks(body)) {
      if (prefix.empty()) prefix_start = J;
      prefix += body;
      continue;
    }
    // A lone closing mark or dash joins the word before it, without a space, and may lengthen it.
    // With no word before it, or with opening marks waiting, it becomes a word itself.
    if (!has_alphanumeric(body) && prefix.empty() && !words.empty()) {
      Word& last = words.back();
      last.text += body;
      last.endMs = std::min(E, std::max(last.endMs, X));
      continue;
    }
    Word word;
    const bool pending = !prefix.empty();
    word.text = prefix + std::string(body);
    prefix.clear();
    const std::uint64_t candidate = pending ? prefix_start : J;
    // A word may not start before the previous one ends: if that ended at 300 ms and this one's
    // token says 250, it starts at 300.
    const std::uint64_t L = words.empty() ? S : words.back().endMs;
    word.startMs = limit(candidate, L, E);
    word.endMs = limit(X, word.startMs, E);
    words.push_back(std::move(word));
  }
  // Opening marks left at the end have no word to wait for: they go onto the last word, whose
  // times stay, or form the segment's single word.
  if (!prefix.empty()) {
    if (words.empty()) words.push_back(Word{prefix, limit(prefix_start, S, E), E});
    else words.back().text += prefix;
  }
  return words;
}

bool transcription_abort_requested(const JobHandle& job) { return job.cancelled(); }

void record_transcription_progress(int percent, JobHandle& job) {
  // Clamped before the cast, as a negative percent would wrap to a huge unsigned number.
  job.set_progress(static_cast<std::uint32_t>(std::clamp(percent, 0, 100)));
#ifdef QUORVANE_TEST_HOOKS
  if (auto at = test_cancel_at_progress(); at && job.current_progress() >= *at) job.request_cancel();
#endif
}

Result<Transcript> run_transcription_engine(const std::filesystem::path& model_path, const std::vector<float>& samples,
                                            std::uint64_t duration_ms, std::string_view language, JobHandle& job) {
  if (job.cancelled()) return transcription_error("cancelled");
  const std::string path_text = model_path.string();
  if (!json::is_valid_utf8(path_text)) return transcription_error("model");
  EngineParams params;
  params.language = std::string(language);
  params.threads = transcription_thread_count();
  params.best_of = 1;
  params.translate = false;
  params.token_timestamps = true;
  EngineCallbacks callbacks;
  // Both callbacks hold the job by reference, so the engine must not call them after this function
  // returns.
  callbacks.progress = [&job](int percent) { record_transcription_progress(percent, job); };
  callbacks.abort = [&job] { return transcription_abort_requested(job); };
  std::string error;
  std::optional<EngineOutput> output = active_engine()(path_text, samples, params, callbacks, error);
  // Tested before the output, so that a run stopped by the abort callback is reported as cancelled
  // and not as an engine failure.
  if (job.cancelled()) return transcription_error("cancelled");
  if (!output) return transcription_failure(kPhaseTranscribe, error);
  if (output->code != 0) {
    return transcription_failure(kPhaseTranscribe, "the engine failed with code " + std::to_string(output->code));
  }
  if (samples.empty()) return transcription_failure(kPhaseTranscribe, "the recording holds no samples");

  std::vector<Segment> segments;
  std::uint64_t previous_end = 0;
  for (const EngineSegment& s : output->segments) {
    // Times are cut to the recording's length and never run backwards. With a 10000 ms recording
    // and a previous end of 5000, t0 = 480 gives 4800, raised to 5000, and t1 = 1200 gives 12000,
    // cut to 10000.
    const std::uint64_t start = std::max(std::min(engine_time_ms(s.t0), duration_ms), previous_end);
    const std::uint64_t end = std::max(std::min(engine_time_ms(s.t1), duration_ms), start);
    std::vector<TokenPiece> tokens;
    for (const EngineToken& t : s.tokens) {
      // In whisper's vocabulary the ids from end-of-text up are control and timestamp tokens, not
      // speech. They are skipped before the null check, so one without text does no harm.
      if (t.id >= output->end_of_text) continue;
      if (!t.text) return transcription_failure(kPhaseTranscribe, "the engine gave a token without text");
      tokens.push_back(TokenPiece{*t.text, limit(std::min(engine_time_ms(t.t0), duration_ms), start, end),
                                  limit(std::min(engine_time_ms(t.t1), duration_ms), start, end)});
    }
    if (!s.text || !json::is_valid_utf8(*s.text)) {
      return transcription_failure(kPhaseTranscribe, "the engine's segment text is not valid UTF-8");
    }
    std::string text(vault::trim(*s.text));
    // Moved on even for a blank segment, which is dropped but still bounds the next one's start.
    previous_end = end;
    if (text.empty()) continue;
    auto words = build_segment_words(tokens, start, end);
    if (!words) return std::move(words).error();
    segments.push_back(Segment{start, end, std::move(text), std::move(words).value()});
  }
  job.set_progress(100);
  model::ModelSource source = model::active_model_source();
  Transcript transcript;
  transcript.version = kTranscriptVersion;
  transcript.model = model::kModelFileName;
  transcript.modelSha256 = source.sha256;
  transcript.language = std::string(language);
  transcript.segments = std::move(segments);
  return transcript;
}

Result<TranscriptionRun> transcribe_recording(const std::filesystem::path& model_path,
                                              const AudioBlockRecording& started, std::string_view language,
                                              JobHandle& job) {
  if (auto verified = model::verify_model_file(model_path, job); !verified) return std::move(verified).error();
  if (job.cancelled()) return transcription_error("cancelled");
  // The stamp is taken before the bytes are read, so a change during the read also shows in the
  // last comparison.
  auto stamp = read_recording_stamp(started.path);
  if (!stamp) return std::move(stamp).error();
  // Cleared so that an old errno is not reported when the read fails without setting one.
  errno = 0;
  auto bytes = read_whole_file(started.path);
  if (!bytes) return errno != 0 ? CommandError::io_errno(errno) : CommandError::io("cannot read the recording");
  auto recording = audio::check_recording_wav(std::move(*bytes));
  if (!recording) return std::move(recording).error();
  // The block's URL names its content by hash; other bytes under that name make the request stale.
  if (started.url != "blobs/" + recording->sha256 + ".wav") return transcription_error("stale");
  std::vector<float> samples = pcm16_to_f32_samples(std::string_view(recording->bytes).substr(kWavHeaderBytes));
  // The samples are all the engine needs; the file's bytes go now.
  std::string sha256 = std::move(recording->sha256);
  const std::uint64_t duration_ms = recording->durationMs;
  // Assigning a fresh string can release the buffer, where clear() would usually keep its capacity
  // through the long engine run.
  recording->bytes = std::string();
  auto transcript = run_transcription_engine(model_path, samples, duration_ms, language, job);
  samples = std::vector<float>();
  // The engine's buffers and the samples (hundreds of MB for a long
  // recording) were freed on this pool thread's own heap; give them back to
  // the system now rather than keep them for the process's life.
  ::malloc_trim(0);
  if (!transcript) return std::move(transcript).error();
  if (job.cancelled()) return transcription_error("cancelled");
  // The content is hashed from disk again, then the stamp is compared too: equal bytes alone are
  // not enough.
  auto digest = model::sha256_file(started.path, job);
  if (!digest) return std::move(digest).error();
  if (*digest != sha256) return transcription_error("stale");
  auto again = read_recording_stamp(started.path);
  if (!again) return std::move(again).error();
  if (!(*again == *stamp)) return transcription_error("stale");
  return TranscriptionRun{std::move(transcript).value(), std::move(sha256), *stamp};
}

}  // namespace quorvane_lib::commands::transcription::engine

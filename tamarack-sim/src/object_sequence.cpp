#include "tamarack/sim/object_sequence.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_sequences.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using common::be_or_zero;

constexpr std::uint32_t kNoSequencesSite = 320;
constexpr std::uint32_t kMonsTooShortSite = 127;
constexpr std::uint32_t kBadAttackSequenceSite = 125;
constexpr std::uint32_t kBadSequenceSite = 128;
constexpr std::size_t kSequenceWords = 19;
constexpr std::uint64_t kSequenceWordsOffset = 8;
constexpr std::uint64_t kPostprocessFlagsOffset = 408;
constexpr std::uint8_t kOwnSequencesKeepKeys = 0x02;
constexpr std::array<std::uint64_t, 4> kAttackWordOffsets = {154, 162, 170, 178};
constexpr std::size_t kMaxTestedOrders = 7;

std::int16_t non_negative(std::uint16_t value) noexcept { return std::max<std::int16_t>(static_cast<std::int16_t>(value), 0); }

// The sequence words of a 'mons' tag as the postprocess reads them, parsed once so that the
// order test can run the postprocess many times without touching the bytes again.
struct MonsSequenceWords {
  std::int16_t base = -1;
  std::uint8_t flags = 0;
  std::array<std::int16_t, kSequenceWords> words{};
  std::vector<std::array<std::int16_t, 4>> attacks;  // those whose words lie inside the tag
  bool too_short = false;                            // the tag, or a counted attack, runs past the end
};

MonsSequenceWords parse_sequence_words(common::Bytes mons) {
  MonsSequenceWords out;
  if (mons.size() < kMonsTagMinSize) {
    out.too_short = true;
    return out;
  }
  out.base = be_or_zero<std::int16_t>(mons, kSequenceWordsOffset);
  out.flags = mons[kPostprocessFlagsOffset];
  for (std::size_t j = 0; j < kSequenceWords; ++j) out.words[j] = be_or_zero<std::int16_t>(mons, kSequenceWordsOffset + 2 * j);
  const std::int16_t count = be_or_zero<std::int16_t>(mons, kAttackCountOffset);
  for (std::int64_t k = 0; k < count; ++k) {
    const std::uint64_t last = kAttackWordOffsets[3] + kAttackEntrySize * static_cast<std::uint64_t>(k);
    // Read nothing past the tag: the attack whose words do not fit ends the postprocess there.
    if (!common::range_fits(mons.size(), last, 2)) {
      out.too_short = true;
      break;
    }
    std::array<std::int16_t, 4> words{};
    for (std::size_t i = 0; i < 4; ++i) {
      words[i] = be_or_zero<std::int16_t>(mons, kAttackWordOffsets[i] + kAttackEntrySize * static_cast<std::uint64_t>(k));
    }
    out.attacks.push_back(words);
  }
  return out;
}

EngineError bad_sequence(std::int16_t word, std::size_t count, std::uint32_t site) {
  return EngineError{fmt::format("sequence {} of {} (verify_sequence_index fails the postprocess)",
                                 static_cast<std::uint16_t>(word), count),
                     site};
}

EngineResult<void> apply_postprocess(const MonsSequenceWords& mons, std::span<SequenceEntry> table) {
  if (mons.attacks.empty() && mons.too_short) return std::unexpected(EngineError{"mons too short", kMonsTooShortSite});
  const std::size_t n = table.size();
  const auto valid = [n](std::int16_t w) { return w == -1 || (w >= 0 && static_cast<std::size_t>(w) < n); };
  const bool copies = n > 0 && mons.base != -1;
  const std::size_t base = copies && static_cast<std::uint16_t>(mons.base) < n ? static_cast<std::uint16_t>(mons.base) : 0;
  const auto copy_into = [&](std::int16_t w) { table[static_cast<std::size_t>(w)].key_values = table[base].key_values; };
  const bool keep_own = (mons.flags & kOwnSequencesKeepKeys) != 0;

  for (const auto& attack : mons.attacks) {
    for (const std::int16_t w : attack) {
      if (!valid(w)) return std::unexpected(bad_sequence(w, n, kBadAttackSequenceSite));
      if (!keep_own && copies && w != -1) copy_into(w);
    }
  }
  if (mons.too_short) return std::unexpected(EngineError{"mons too short", kMonsTooShortSite});

  for (std::size_t j = 0; j < kSequenceWords; ++j) {
    const std::int16_t w = mons.words[j];
    if (!valid(w)) return std::unexpected(bad_sequence(w, n, kBadSequenceSite));
    if (j == 0 || w == -1 || !copies) continue;
    if (keep_own) {
      if (j == 16) continue;
      const bool named_by_attack = std::any_of(mons.attacks.begin(), mons.attacks.end(), [j](const auto& attack) {
        return std::find(attack.begin(), attack.end(), static_cast<std::int16_t>(j)) != attack.end();
      });
      if (named_by_attack) continue;
    }
    copy_into(w);
  }
  return {};
}

// The postprocess of each parsed tag in order on one table; failures name the tag.
EngineResult<void> run_parsed(std::span<const MonsSequenceWords> parsed, std::span<const common::TagId> ids,
                              std::span<const std::size_t> order, std::span<SequenceEntry> table) {
  return build_object_records(ids, order, [&](std::size_t i) { return apply_postprocess(parsed[i], table); });
}

bool same_key_values(std::span<const SequenceEntry> a, std::span<const SequenceEntry> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const SequenceEntry& x, const SequenceEntry& y) { return x.key_values == y.key_values; });
}

}  // namespace

SequenceEntry sequence_entry_from_header(const tag::SequenceHeader& header) noexcept {
  SequenceEntry e;
  e.first_word = header.flags;
  e.views = non_negative(header.views);
  e.frames = non_negative(header.frames);
  e.ticks_per_frame = non_negative(header.ticks_per_frame);
  e.fourth_count = non_negative(header.key_frame);
  e.start_frame = static_cast<std::int16_t>(header.loop_frame);
  e.mode = header.value_36;
  e.period = static_cast<std::int16_t>(header.value_38);
  e.key_values = {header.key_x, header.key_y, header.key_z};
  return e;
}

SequenceTable sequence_table_from_headers(std::span<const tag::SequenceHeader> headers) {
  SequenceTable table;
  table.reserve(headers.size());
  for (const tag::SequenceHeader& header : headers) table.push_back(sequence_entry_from_header(header));
  return table;
}

EngineResult<void> set_object_sequence(BodyRecord& body, const SequenceEntry* entry, std::uint32_t index,
                                       std::int32_t tick_scale, std::uint32_t flags, EngineRng rng) {
  if (index == kNoSequence) {
    body.model_state = kModelStateNoSequence;
    return {};
  }
  if (entry == nullptr) return std::unexpected(EngineError{"collection without sequences", kNoSequencesSite});

  if ((flags & kSequenceRestart) != 0 || index != body.sequence_index) {
    body.sequence_index = static_cast<std::uint8_t>(index);
    body.view = 0;
    if ((flags & kSequenceRandomView) != 0) {
      const auto view = engine_random_modulo(rng, 322, entry->views);
      if (!view) return std::unexpected(view.error());
      body.view = static_cast<std::uint8_t>(*view);
    }
    const std::int32_t scaled = math::wrap_mul_i32(tick_scale, entry->ticks_per_frame) >> 8;
    const auto low = static_cast<std::int8_t>(static_cast<std::uint8_t>(scaled));
    body.ticks_per_frame = low >= 2 ? static_cast<std::uint8_t>(low) : 1;
    body.frame = 0;
    if ((flags & kSequenceStartFrame) != 0) {
      if (entry->start_frame >= 0 && entry->start_frame < entry->frames) body.frame = static_cast<std::uint8_t>(entry->start_frame);
    } else if ((flags & kSequenceRandomFrame) != 0) {
      const auto frame = engine_random_modulo(rng, 318, entry->frames);
      if (!frame) return std::unexpected(frame.error());
      body.frame = static_cast<std::uint8_t>(*frame);
    }
    body.tick_phase = 0;
    if ((flags & kSequenceRandomTickPhase) != 0 && entry->ticks_per_frame != 0) {
      // A range above 0 cannot fail.
      body.tick_phase = static_cast<std::uint8_t>(engine_random_modulo(rng, 321, entry->ticks_per_frame).value_or(0));
    }
    body.sequence_flags = 0;
  }

  std::int32_t period = math::wrap_mul_i32(tick_scale, entry->period) >> 8;
  if (period < 2) period = 1;
  if (body.mode < 5 || body.mode > 7) {
    body.mode = static_cast<std::uint8_t>(entry->mode);
    body.mode_period = static_cast<std::uint8_t>(period);
    body.mode_phase = 0;
    if ((flags & kSequenceRandomModePhase) != 0) {
      body.mode_phase = static_cast<std::uint8_t>(engine_random_modulo(rng, 319, period).value_or(0));
    }
  }
  body.model_state = kModelStateNormal;
  return {};
}

EngineResult<void> set_object_sequence_at(BodyRecord& body, std::span<const SequenceEntry> table, std::uint32_t index,
                                          std::int32_t tick_scale, std::uint32_t flags, EngineRng rng) {
  if (index == kNoSequence) {
    body.model_state = kModelStateNoSequence;
    return {};
  }
  const SequenceEntry* entry = nullptr;
  if (!table.empty()) {
    const auto signed_index = static_cast<std::int32_t>(index);
    entry = signed_index >= 0 && static_cast<std::size_t>(signed_index) < table.size() ? &table[static_cast<std::size_t>(signed_index)]
                                                                                         : &table[0];
  }
  return set_object_sequence(body, entry, index, tick_scale, flags, rng);
}

void advance_sequence_frame(BodyRecord& body, std::span<const SequenceEntry> table) noexcept {
  if (body.model_state != kModelStateNormal || table.empty()) return;
  const SequenceEntry& entry = body.sequence_index < table.size() ? table[body.sequence_index] : table[0];
  std::uint8_t r = 0;
  bool started = false;
  const auto per_frame = static_cast<std::int8_t>(body.ticks_per_frame);
  if (per_frame > 0) {
    started = body.frame == 0 && body.tick_phase == 0;
    auto tick = static_cast<std::int8_t>(body.tick_phase);
    tick = tick < per_frame ? static_cast<std::int8_t>(tick + 1) : std::int8_t{1};
    body.tick_phase = static_cast<std::uint8_t>(tick);
    if (tick >= per_frame) {
      std::int32_t frame = static_cast<std::int8_t>(body.frame);
      bool wrapped = false;
      if ((body.object_flags & kPlaysBackward) == 0) {
        if (frame + 1 < entry.frames) {
          frame += 1;
        } else {
          frame = entry.start_frame > 0 && entry.start_frame < entry.frames ? entry.start_frame : 0;
          wrapped = true;
        }
      } else if (frame > 0) {
        frame -= 1;
      } else {
        frame = entry.frames - 1;
        wrapped = true;
      }
      body.frame = static_cast<std::uint8_t>(frame);
      r = wrapped ? 5 : 1;
      if (frame == entry.fourth_count) r |= 2;
    }
  }
  if (body.mode != 0) {
    auto timer = static_cast<std::int8_t>(body.mode_phase + 1);
    if (timer > static_cast<std::int8_t>(body.mode_period)) {
      if (body.mode == 5) {
        body.mode = 7;
        body.mode_period = static_cast<std::uint8_t>(((body.model_handle * 17u) & 63u) + 60u);
        r |= kSequenceTimerRanOut;
        timer = 0;
      } else if (body.mode == 6) {
        timer = static_cast<std::int8_t>(body.mode_period);
      } else {
        r |= kSequenceTimerRanOut;
        timer = 0;
      }
    }
    body.mode_phase = static_cast<std::uint8_t>(timer);
  }
  body.sequence_flags = r;
  if ((r & (kSequenceKeyFrame | kSequenceFinished)) != 0 || started) {
    body.event = (started ? 1u : 0u) | (std::uint32_t{(r & kSequenceKeyFrame) != 0} << 8) |
                 (std::uint32_t{(r & kSequenceFinished) != 0} << 16) | (std::uint32_t{body.sequence_index} << 24);
  }
}

std::optional<std::array<std::int16_t, 3>> sequence_key_point(const BodyRecord& body,
                                                              std::span<const SequenceEntry> table) noexcept {
  if (body.sequence_index == kNoSequenceIndex || table.empty()) return std::nullopt;
  const SequenceEntry& entry = body.sequence_index < table.size() ? table[body.sequence_index] : table[0];
  std::array<std::int16_t, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    out[k] = static_cast<std::int16_t>(math::wrap_mul_i32(entry.key_values[k], body.scale) >> 8);
  }
  return out;
}

EngineResult<void> mons_sequence_postprocess(common::Bytes mons, std::span<SequenceEntry> table) {
  return apply_postprocess(parse_sequence_words(mons), table);
}

EngineResult<void> run_mons_postprocess(std::span<const GatheredMons> tags, std::span<const std::size_t> order,
                                        std::span<SequenceEntry> table) {
  std::vector<MonsSequenceWords> parsed;
  std::vector<common::TagId> ids;
  parsed.reserve(tags.size());
  for (const GatheredMons& mons : tags) {
    parsed.push_back(parse_sequence_words(mons.bytes));
    ids.push_back(mons.id);
  }
  return run_parsed(parsed, ids, order, table);
}

EngineResult<std::vector<SequenceKeyValues>> postprocess_sequences(std::span<const GatheredMons> tags,
                                                                   const SequenceTable& table, std::uint8_t order_flag) {
  std::vector<std::size_t> order(tags.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (order_flag != 0 && !order.empty()) std::ranges::rotate(order, order.end() - 1);
  SequenceTable copy = table;
  if (auto done = run_mons_postprocess(tags, order, copy); !done) return std::unexpected(done.error());
  std::vector<SequenceKeyValues> out;
  out.reserve(copy.size());
  for (const SequenceEntry& entry : copy) out.push_back(entry.key_values);
  return out;
}

EngineResult<std::optional<EngineError>> build_object_table(const tag::Mesh& mesh, const SimTagSource& source,
                                                            common::TagId collection, SequenceTable& table) {
  std::vector<common::TagId> ids;
  std::vector<MonsSequenceWords> parsed;
  for (const tag::MarkerPaletteEntry& entry : mesh.marker_palette) {
    if (entry.marker_type != static_cast<std::uint16_t>(tag::kUnitMarkerType)) continue;
    const auto unit = source.fetch(kClassUnit, entry.tag_id);
    if (!unit || unit->size() < 8) continue;
    const common::TagId mons_id = common::TagId::from_bytes(unit->data());
    if (std::find(ids.begin(), ids.end(), mons_id) != ids.end()) continue;
    const auto mons = source.fetch(kClassMonster, mons_id);
    if (!mons || mons->size() < kMonsTagMinSize || common::TagId::from_bytes(mons->data() + 4) != collection) continue;
    ids.push_back(mons_id);
    parsed.push_back(parse_sequence_words(*mons));
  }

  std::vector<std::size_t> order(ids.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  SequenceTable palette_result = table;
  if (auto done = run_parsed(parsed, ids, order, palette_result); !done) return std::unexpected(done.error());

  bool differs = ids.size() > kMaxTestedOrders;
  if (ids.size() >= 2 && ids.size() <= kMaxTestedOrders) {
    // Every other order, by the iterative form of Heap's algorithm, each on a fresh copy.
    std::array<std::size_t, kMaxTestedOrders> counters{};
    SequenceTable scratch;
    scratch.reserve(table.size());
    std::size_t i = 1;
    while (i < order.size() && !differs) {
      if (counters[i] < i) {
        std::swap(order[i % 2 == 0 ? 0 : counters[i]], order[i]);
        scratch.assign(table.begin(), table.end());
        if (auto done = run_parsed(parsed, ids, order, scratch); !done) return std::unexpected(done.error());
        differs = !same_key_values(scratch, palette_result);
        counters[i] += 1;
        i = 1;
      } else {
        counters[i] = 0;
        i += 1;
      }
    }
  }

  table = std::move(palette_result);
  if (!differs) return std::optional<EngineError>{};
  std::string names;
  for (const common::TagId& id : ids) {
    if (!names.empty()) names += ", ";
    names += common::fourcc_display(id);
  }
  return std::optional<EngineError>{EngineError{
      fmt::format("collection {}: the mons postprocess of {} gives different collision rectangles in different orders; "
                  "their palette order is assumed",
                  common::fourcc_display(collection), names),
      kPostprocessOrderNote}};
}

}  // namespace tamarack::sim

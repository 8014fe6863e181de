#pragma once
// Starting a sequence of a collection on a body, the 'mons' postprocess that checks the sequence
// indices a monster names and copies its base sequence's key values into them, and the sequence
// table of a collection after the postprocess of every unit type of a map that uses it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"

namespace tamarack::tag {
struct Mesh;
struct SequenceHeader;
}  // namespace tamarack::tag

namespace tamarack::sim {

class SimTagSource;

// Flags of set_object_sequence.
inline constexpr std::uint32_t kSequenceRandomFrame = 0x01;       // draw 318
inline constexpr std::uint32_t kSequenceRandomTickPhase = 0x02;   // draw 321
inline constexpr std::uint32_t kSequenceRandomModePhase = 0x04;   // draw 319
inline constexpr std::uint32_t kSequenceRandomView = 0x08;        // draw 322
inline constexpr std::uint32_t kSequenceStartFrame = 0x10;        // the entry's start frame
inline constexpr std::uint32_t kSequenceRestart = 0x20;           // also when it is the current one
inline constexpr std::uint32_t kNoSequence = 0xFFFFFFFFu;
inline constexpr std::int32_t kNormalTickScale = 256;

// One entry of the engine's table from a decoded sequence header (negative counts become 0).
SequenceEntry sequence_entry_from_header(const tag::SequenceHeader& header) noexcept;
SequenceTable sequence_table_from_headers(std::span<const tag::SequenceHeader> headers);

// Starts (or refreshes) sequence `index` of `entry` on the body. Tick scale in 1/256.
// Fails with "collection without sequences" (320) without an entry, and with a draw's
// "division by zero in the engine" (322 or 318) for a random view or frame of an empty range.
EngineResult<void> set_object_sequence(BodyRecord& body, const SequenceEntry* entry, std::uint32_t index,
                                       std::int32_t tick_scale, std::uint32_t flags, EngineRng rng);

// The same given the whole table: an index past it (or negative) uses entry 0 but is stored.
EngineResult<void> set_object_sequence_at(BodyRecord& body, std::span<const SequenceEntry> table, std::uint32_t index,
                                          std::int32_t tick_scale, std::uint32_t flags, EngineRng rng);

// Steps the body's animation one tick: its tick counter, then its frame (backward with object
// flag 0x80000, wrapping to the loop frame), then its secondary timer (the body's mode, phase
// and period). The step's code goes to the sequence flags: 0x01 the frame moved, 0x02 it reached
// the event frame, 0x04 it wrapped, 0x08 the timer ran out. A step that reached the event frame
// or wrapped, or that left the sequence's first tick, also writes the body's event word. A frozen
// body (model state not normal) or an empty table does nothing.
void advance_sequence_frame(BodyRecord& body, std::span<const SequenceEntry> table) noexcept;

inline constexpr std::uint32_t kPlaysBackward = 0x80000;
inline constexpr std::uint8_t kSequenceTimerRanOut = 0x08;

// The key point of the body's current sequence scaled by its scale (× scale >> 8, low 16 bits);
// entry 0 for an index past the table; none without a sequence (255) or without a table.
std::optional<std::array<std::int16_t, 3>> sequence_key_point(const BodyRecord& body,
                                                              std::span<const SequenceEntry> table) noexcept;

// Checks the sequence words of a 'mons' tag against the table and copies the base sequence's
// key values into the sequences it names. Errors: "mons too short" (127), also for attack words
// past the tag's end; "sequence {} of {} (verify_sequence_index fails the postprocess)" (125 for
// attack words, 128 for sequence words). A failure leaves the copies made before it.
EngineResult<void> mons_sequence_postprocess(common::Bytes mons, std::span<SequenceEntry> table);

// A 'mons' tag gathered for a collection.
struct GatheredMons {
  common::TagId id;
  std::vector<std::uint8_t> bytes;
};

// Runs the postprocess of each tag in `order` (indices into `tags`) on the same table; a failure
// becomes "mons {}: {}" with the failure's code.
EngineResult<void> run_mons_postprocess(std::span<const GatheredMons> tags, std::span<const std::size_t> order,
                                        std::span<SequenceEntry> table);

using SequenceKeyValues = std::array<std::int16_t, 3>;
// The key values of every sequence of the table (left as it is) after the postprocess of the tags
// of one collection: in their order (flag 0), or with the last tag moved to the front (flag 1).
// Placement compares both orders. A failure is run_mons_postprocess's.
EngineResult<std::vector<SequenceKeyValues>> postprocess_sequences(std::span<const GatheredMons> tags,
                                                                   const SequenceTable& table, std::uint8_t order_flag);

inline constexpr std::uint32_t kPostprocessOrderNote = 126;

// The sequence table of `collection` after the postprocess of the map's unit types that use it
// (palette order), with a note (code 126) when another order of them gives other key values, or
// when eight or more use it (then no order is tried). On failure the table is unchanged.
EngineResult<std::optional<EngineError>> build_object_table(const tag::Mesh& mesh, const SimTagSource& source,
                                                            common::TagId collection, SequenceTable& table);

}  // namespace tamarack::sim

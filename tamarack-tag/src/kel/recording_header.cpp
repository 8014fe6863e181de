#include "tamarack/tag/kel/recording_header.hpp"

namespace tamarack::tag {

KelRecordingHeader kel_recording_header(const KelGameParameters& game, bool has_extra_bytes) {
  KelRecordingHeader header;
  KelGameParameters& p = header.parameters;
  p.mode = kKelRecordingMode;
  p.game_type = kKelRecordingGameType;
  p.options = kKelRecordingFlags | (has_extra_bytes ? kKelRecordingExtraBytesFlag : 0);
  p.time_limit = game.time_limit;
  p.mesh = game.mesh;
  p.difficulty = game.difficulty;
  p.max_players = kKelRecordingMaxPlayers;
  p.field_14 = game.field_14;
  p.team_size = kKelRecordingTeamSize;
  p.seed = game.seed;
  p.planning_time = game.planning_time;
  return header;
}

}  // namespace tamarack::tag

// The variants of a multi-variant HLS playlist, and the choice of one by a
// host's name or bit-rate. Pure text work: the FFmpeg source fetches the
// playlist and plays the chosen variant's own playlist.
#pragma once

#include <string>
#include <vector>

#include "playerapp/FrameSource.h"

class HlsVariants {
 public:
  // Variants in playlist order from the "#EXT-X-STREAM-INF" entries, their
  // URIs resolved against `playlistUrl`. Names: the entry's NAME attribute,
  // else "<height>p" from RESOLUTION, else the bandwidth in kbit/s ("800k").
  // Empty for a media playlist or text that is not a playlist.
  static std::vector<StreamVariant> Parse(const std::string& text, const std::string& playlistUrl);

  // The index of the variant that `choice` names: a name (any case), else a
  // bit-rate ("800000", "800k", "1.2M", optionally followed by "bps") giving
  // the variant of the closest bandwidth. -1 when nothing matches.
  static int Choose(const std::vector<StreamVariant>& variants, const std::string& choice);

  // The variants as a warning lists them, in playlist order:
  // "low (400000 bit/s), 720p (3000000 bit/s), audio (no bit-rate)".
  static std::string List(const std::vector<StreamVariant>& variants);

  // `reference` resolved against `base` (absolute URLs, "/path" and
  // relative paths; "." and ".." segments are left to the server).
  static std::string Resolve(const std::string& base, const std::string& reference);
};

// Safe formatting of configured messages. A message is a format with at most
// one "%s"; whatever else it holds is literal text, so no configured or
// substituted text can make the formatter read arguments that were not passed.
#pragma once

#include <cstddef>
#include <string>

#include "shared/keys.h"

namespace veltrix {

/// Replaces the first "%s" of `format` with `argument` (empty when null),
/// writes "%%" as one '%', and keeps every other character, other '%'
/// directives included, as it is. The result is cut to `limit` characters.
/// For a format whose only directives are one "%s" and "%%" this equals
/// printf's result.
std::string FormatMessageText(const char* format, const char* argument, std::size_t limit);

/// Characters a report buffer holds besides its terminator.
inline constexpr std::size_t kReportLimit = 8191;
/// A configured message's own limit (the packer refuses longer ones).
inline constexpr std::size_t kReasonMessageLimit = kMessageBytes;

}  // namespace veltrix

// The names of an image's variants for scaled displays, as the runtime's
// splash library names them: "splash@150pct.png" at 150 %, and at a whole
// scale also "splash@2x.png".
#pragma once

#include <string>
#include <vector>

namespace veltrix {

/// The variants of `name` the splash library looks for at `dpi` (96 is
/// 100 %), best first: "<stem>@<percent>pct<ext>", then, at a whole scale,
/// "<stem>@<scale>x<ext>". None at 100 % or less. The extension is what
/// follows the last dot of the file name, if it has one.
std::vector<std::string> ScaledImageNames(const std::string& name, int dpi);

/// True when `candidate` is a variant of `name` for some scale:
/// "<stem>@<digits>pct<ext>" or "<stem>@<digits>x<ext>". With `ignore_case`
/// letters match in either case, as file names do on Windows; otherwise
/// exactly, as names in a jar do.
bool IsScaledImageName(const std::string& name, const std::string& candidate, bool ignore_case);

}  // namespace veltrix

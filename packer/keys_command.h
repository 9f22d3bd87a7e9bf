// veltrix keys: every key of the config file, from the key table.
#pragma once

namespace veltrix::packer {

/// Lists every [Launcher] and [Package] key with its kind, the stub's
/// shipped value, what the packer accepts and its meaning. Returns 0.
int ListKeys(bool json);

}  // namespace veltrix::packer

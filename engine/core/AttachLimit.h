#pragma once
// The largest file taken as an attachment: the engine refuses larger ones (and anything but a regular
// file), and the compose window says so before it hands one over.

#include "platform/inetpost/InetPost.h"

#include <cstdint>

namespace tv {

inline constexpr std::uint64_t kMaxAttachmentBytes = inet::kMaxAttachFileBytes;

} // namespace tv

#pragma once
// The FLAC writer (internal to import/; sl::WriteSound calls it).
class WaveData;

namespace sl::import {

// Writes the whole of w (8 or 16 bits, one or two channels) to fd, which
// starts empty at offset 0, as one FLAC stream: compression level 5, blocks of
// 4096 frames, a seek point every 10 s, STREAMINFO with the MD5 signature of
// the samples. Sections of the buffer are encoded on every core and joined in
// order, each frame renumbered for its place. Leaves the offset at the
// stream's end. False when FLAC cannot hold the format or a write failed.
bool WriteFlac(const WaveData& w, int fd);

// Whether WriteFlac takes w's format (checked before a file is touched).
bool FlacHolds(const WaveData& w);

}  // namespace sl::import

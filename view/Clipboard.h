#pragma once
// Clipboard exchange of one channel between the views and other running
// copies of the program.
//
// The private block (packed, integers little-endian):
//   offset 0, 1 byte : bits per sample, 8 or 16
//   offset 1, 4 bytes: total size of the block in bytes, header included
//                      (9 + n * bits / 8)
//   offset 5, 4 bytes: sampling rate in Hz
//   offset 9         : n samples of one channel in stored form (unsigned
//                      bytes for 8 bits, signed 16-bit words for 16 bits)
// It travels as QMimeData under the format name kClipFormat; on X11 that name
// is the selection target, so other processes see it. Copy and cut also offer
// the same samples as a WAV file in memory (kWavMimeTypes) for other programs.
//
// A paste takes the private block when the clipboard offers it, else a WAV
// file that another program offers under one of kWavMimeTypes: one channel
// of it, the one the receiving view shows (a mono WAV gives its only
// channel), PCM of 8 or 16 bits as it stands, other forms through the
// importer (import/SoundImport.h) with its rounding to 16 bits.
//
// The view operations TWnd1::CopyToClipboard and TWnd1::PasteFromClipboard
// are implemented in Clipboard.cpp; cut and insert, which act on both
// documents, are the pair's, with the clipboard's part below.
#include <QByteArray>
#include <cstdint>

#include "document/DocumentPair.h"

class QMimeData;
class WaveData;
class TWnd1;

namespace sl {

inline constexpr char kClipFormat[] = "Data of Sonolith";
inline constexpr const char* kWavMimeTypes[] = {"audio/vnd.wave", "audio/wav", "audio/x-wav"};
inline constexpr std::uint32_t kClipHeaderSize = 9;

// --- Codec (no clipboard involved) ---------------------------------------

// Builds the block for channel `channel` of frames start..end of `src` (the
// ends are ordered and lowered to length - 1). False, with `block` left
// empty, when src has no frames, the channel does not exist, the size does not
// fit the 32-bit size field or the memory cannot be allocated. When `block`
// alone holds an array with room for the result (at most twice its size),
// the block is built in that memory (its pages are already in place).
bool EncodeClipBlock(const WaveData& src, std::uint32_t start, std::uint32_t end, std::uint16_t channel,
                     QByteArray& block);

// Lays `clip` over a block of `size` bytes without copying: n frames, one
// channel, the block's width and rate, `clip.data` pointing into `data`
// (unaligned; WaveData reads it byte by byte). The caller keeps `data` alive
// and sets clip.data to null before `clip` is destroyed. False, with `clip`
// untouched, when the block is malformed (fewer than 9 bytes present, bits
// neither 8 nor 16, size field below 9 or beyond the bytes present, rate 0)
// or holds no sample.
bool DecodeClipBlock(const char* data, std::size_t size, WaveData& clip);

// The samples of a valid block as a RIFF WAVE PCM file (one channel, the
// block's width and rate). Empty for a malformed block.
QByteArray ClipBlockToWav(const QByteArray& block);

// --- Clipboard ---------------------------------------------------------------

// True when the clipboard offers the private format or a WAV file: the
// enabler of paste, insert and repeated paste. The data itself is checked
// when pasting.
bool ClipboardHasData();

// Puts `block` on the system clipboard under the private format and, for
// other programs, as WAV data. Returns the data handed over (owned by the
// clipboard), or null when `block` is empty.
QMimeData* PutClipBlock(const QByteArray& block);

// The private block from the clipboard, or an empty array when none.
QByteArray GetClipBlock();

// --- Commands over both views: the clipboard's side of the pair's cut and
// insert (the main window adds WM_USER 1/2 and the wait cursor) ------------

// Cut (55703): the pair's cut, which copies the range of `active` (the view
// of the pair's active document) to the clipboard before it deletes it from
// both. False when the range is empty or the copy failed (a beep; nothing
// is deleted then).
bool CutToClipboard(DocumentPair& pair, TWnd1& active);

// Insert (24324): the pair's insert of the clipboard's clip (`memory`, `why`
// as DocumentPair::InsertClip). True when something was inserted.
bool InsertFromClipboard(DocumentPair& pair, std::uint64_t memory, InsertRefusal* why = nullptr);

}  // namespace sl

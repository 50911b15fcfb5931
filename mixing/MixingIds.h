#pragma once
// Control ids of the Mixing dialog: the plug-in builds its dialog with
// them, and the tests find its controls by them.
namespace mixing {

enum : int {
    IdOk = 1,
    IdCancel = 2,
    IdFileVolume = 101,
    IdOpen = 102,
    IdDataVolume = 103,
    IdDataBalance = 104,
    IdPath = 105,
    IdFileBalance = 106,
    IdPreview = 107,
    IdFormat = 108,
};

}  // namespace mixing

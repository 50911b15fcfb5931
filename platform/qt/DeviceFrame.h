#pragma once
// The frame of a scroll area (a list box) on whole device pixels.
//
// At a ratio that is not a whole number (1.25, 1.5, ...) Qt puts a style's
// 1-pixel frame line at a fraction of a device pixel, and depending on where
// the widget sits the line falls outside the widget's device pixels or under
// its viewport: the list box loses borders. With this, at such ratios the
// area's own painting (its frame and the corner between two scroll bars) is
// drawn as the style draws it at ratio 1 and then laid on the device pixels
// by the rule of platform/qt/Raster.h, each frame band reaching the device
// pixels up to the contents. At whole ratios nothing changes.
class QAbstractScrollArea;

namespace sl {

// Installs the drawing on `area` (an event filter owned by it).
void KeepFrameOnDevicePixels(QAbstractScrollArea* area);

}  // namespace sl

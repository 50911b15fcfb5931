#pragma once
// The start-up probes: SONOLITH_STARTUP_TIME=1 prints "first paint: N ms"
// (from `clock`'s start to the first paint of Window1) and quits;
// SONOLITH_SCREENSHOT=file.png saves the frame's picture then and quits.
// Without either variable nothing is watched.
#include <QElapsedTimer>

class TSDIDecFrame;

namespace sl {
void WatchFirstPaint(TSDIDecFrame* frame, const QElapsedTimer& clock);
}

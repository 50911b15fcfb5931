/*
 * Gathers the ticks and labels that ForEachRulerMark reports into two lists, keeping its order
 * from left to right.
 */
#include "view/TimeRuler.h"

namespace sl {

Ruler TimeRuler(const RulerView& view) {
    Ruler ruler;
    ForEachRulerMark(
        view,
        [&](int x, int length) {
            ruler.ticks.push_back({x, length});
        },
        [&](int x, long long value) {
            ruler.labels.push_back({x, value});
        });
    return ruler;
}

}  // namespace sl

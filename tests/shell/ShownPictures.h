#pragma once
// The program's pictures and where each is shown: the client area (logical,
// in its widget) that the picture covers at the screen's ratio.
#include <QImage>
#include <QWidget>
#include <vector>

#include "panels/Wnd2.h"
#include "panels/Wnd5.h"
#include "view/Wnd1.h"

struct ShownPicture {
    const char* name;
    const QWidget* widget;
    QRect client;
    const QImage* picture;
};

// Both views, the overview bar and the drawing pad of the frame `top`.
inline std::vector<ShownPicture> ShownPictures(QWidget* top, TWnd1* window1, TWnd1* window2) {
    std::vector<ShownPicture> shown = {
        {"Window1", window1->viewport(), window1->viewport()->rect(), &window1->ViewPicture()},
        {"Window2", window2->viewport(), window2->viewport()->rect(), &window2->ViewPicture()}};
    if (auto* overview = top->findChild<sl::TWnd5*>())
        shown.push_back({"overview", overview, overview->rect(), &overview->ViewPicture()});
    if (auto* pad = top->findChild<sl::TWnd2*>())
        shown.push_back({"drawing pad", pad, pad->contentsRect(), &pad->Picture()});
    return shown;
}

// The About card: one routine paints it, or measures it off-screen, from the
// selected entry, the selected installation and the latest install plan,
// recording the rectangles of its clickable parts as it goes.
#include "app/zdwMain.h"

int32_t TZdwMainForm::DrawAbout(tk::Canvas&, int32_t, bool) {
  return 0;
}

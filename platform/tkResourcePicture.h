// The program's pictures in its resources. Each picture may have a twin for
// double resolution, named like it with "2" at the end, taken on screens that
// show more pixels per point.
#pragma once

#include <cstdint>
#include <string>

#include <QImage>
#include <QSize>

namespace tk {

// Whether the program's resources hold a file of that name.
bool resourceExists(const std::string& name);
// The whole resource, or an empty text when there is none.
std::string resourceText(const std::string& name);

// The twin's name (name + "2") when the font scale of 100 is above 100 or
// the device pixel ratio above 1 and the twin exists; else the name itself.
// Empty when the chosen resource does not exist.
std::string scaledResourceName(const std::string& name, int32_t fontScaledHundred,
                               double devicePixelRatio);

// The picture of the scaled name, decoded as PNG; a null image when there is
// no such resource or it does not decode.
QImage resourcePicture(const std::string& name, int32_t fontScaledHundred, double devicePixelRatio);
// The size resourcePicture's picture has, read from the file's header without
// decoding it (or from the picture, when it was decoded before); empty when
// there is no such resource or its header does not read.
QSize resourcePictureSize(const std::string& name, int32_t fontScaledHundred,
                          double devicePixelRatio);
// How many decodes this process has run so far: a picture that decoded is
// kept and not decoded again.
int64_t resourcePicturesDecoded();

}  // namespace tk

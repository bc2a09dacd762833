// PDF pages through poppler: the first page's size and a render of it at a
// given long side, on white paper or on a transparent page; the page count
// and first media box for a file's details; and any page drawn on white.
#pragma once

#include "Platform/Image.h"

#include <optional>
#include <string>
#include <utility>

namespace platform {

struct PdfPage {
    double width = 0;  // crop box in points, as shown (rotation applied)
    double height = 0;
    int rotation = 0;  // degrees, a multiple of 90
    bool operator==(const PdfPage&) const = default;
};

// Page 1 of the document; nothing when it does not open, is locked or has no
// page with positive sides.
std::optional<PdfPage> firstPdfPage(const std::string& path);

// The number of pages; 0 when the document does not open or is locked.
int pdfPageCount(const std::string& path);

// Page 1 (or the page of index `page`, from 0) drawn so its longer side is `longSide` pixels (sides scaled and
// rounded, halves away from zero, at least 1), the crop box filling the
// picture with the page's rotation applied. `transparent` leaves the page
// unpainted, so only its artwork has alpha. Nothing on any failure or for a
// `longSide` outside 1..16384.
std::optional<Image> renderPdfPage(const std::string& path, int longSide, bool transparent, int page = 0);

struct PdfFacts {
    int pages = 0;
    // Page 1's media box in points as stored (rotation not applied); none
    // when its sides are not finite and positive.
    std::optional<std::pair<double, double>> firstMediaBox;
    bool operator==(const PdfFacts&) const = default;
};

// Nothing when the file does not open as an unlocked PDF.
std::optional<PdfFacts> readPdfFacts(const std::string& path);

// Page `number` (counted from 1) drawn on white with its rotation applied,
// scaled so the crop box's longer side is `longSide` pixels; each side is
// truncated toward zero. Nothing for a missing page, a box that is empty or
// not finite, a side that comes out below 1 pixel, or a `longSide` above 16384.
std::optional<Image> renderPdfPageNumber(const std::string& path, int number, double longSide);

// Readies poppler and its fonts by drawing a small page, for a helper that
// forks a child per page afterwards; starts no thread.
void preparePdf();

} // namespace platform

#pragma once

// The statistics report as a picture: one self-contained SVG (or an HTML page holding it) with
// the title and totals, each day's focus, break and paused time as a stacked bar, and the most
// blocked sites, the applications quit and the allowance minutes spent. Nothing in it is fetched
// or run: no links, no scripts, no fonts or images from elsewhere. Every figure is the report's
// own, worded as vantryctl's text words it.

#include <string>

#include "core/app/report_summary.hpp"
#include "core/calendar.hpp"

namespace vantry::ReportPicture {

// Width of the picture, and height of the longest day's bar; the other days are scaled to it.
inline constexpr double width = 760;
inline constexpr double chartHeight = 240;

// An SVG document of `width` by a height that fits what it lists.
std::string svg(const ReportSummary& summary, const Calendar& calendar);
// An HTML page with the same picture inline, titled with the report's title.
std::string html(const ReportSummary& summary, const Calendar& calendar);

}  // namespace vantry::ReportPicture

#pragma once
// What the demo application prints (Ctrl+P): two jobs as the server's print path
// produces them, each sent on "CSML" as the print family's messages in chunks of
// 60,000 bytes after its paper description.
//
//  - a PDF document of four A4 pages, the third one landscape, whose pages carry
//    Chinese text drawn with the desktop's font (one grey picture per page, Flate
//    compressed);
//  - a raster print stream (300 dpi, an A4 page with a block of colour text rows and a
//    filled rectangle), announced as being compressed first.
//
// Everything is made in memory and is the same on every call.

#include <cstdint>
#include <string>
#include <vector>

namespace zep::sim::rdp {

struct DemoPrintJob {
    std::string name;         // the job's file name
    std::string description;  // its paper description
    std::string bytes;        // the file
    bool announceCompressing = false;
};

// The pages of the demo PDF.
inline constexpr int kDemoPdfPages = 4;

std::string demoPdf();
std::string demoRasterStream();
std::vector<DemoPrintJob> demoPrintJobs();

// The message texts of every demo job in order; `serial` numbers the jobs and is
// advanced by one per job.
std::vector<std::string> demoPrintMessages(std::int32_t& serial);

}  // namespace zep::sim::rdp

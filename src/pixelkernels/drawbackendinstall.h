#pragma once

// Connects the image readers and the text painter to the drawing operations. Call once at
// the start of every program and test program, before any image is loaded or text painted;
// calling it again changes nothing.
namespace kelp::image {

void installDrawBackend();

} // namespace kelp::image

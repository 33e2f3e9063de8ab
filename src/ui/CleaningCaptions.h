#pragma once

// The captions of the Cleaning tab's boxes, for whatever else names a cleaner to the user.

namespace nimbrel {

// The caption of cleanerBoxes(index), 0 to 16; null for another index.
const char* CleanCaption(int index);

} // namespace nimbrel

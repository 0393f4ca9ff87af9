#pragma once
// The camera viewer's own way of reading the metadata: the whole file in one
// buffer, the boxes walked in memory, the tail copied whole. Kept as the
// reference that the seeking reader is checked against and as the baseline of
// its benchmark; the product never calls it.

#include "zvex/zvexudat.h"

namespace qirano::reference {

int ReadRecordingMetadataWholeFile(const char* path, RecordingMetadata& meta,
                                   FtypCheck ftyp = FtypCheck::kRequired);

}  // namespace qirano::reference

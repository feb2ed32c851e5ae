// The timeline utility callbacks that legacy SDK plug-ins reach through the
// utility sub-table of piSuites (entries 8, 11 and 12). Each names its
// context by a callback instance ID behind which stands an
// ML::TimelineSuiteObject, and answers in the legacy time base of that
// object's sequence: a time is its frame number at the sequence's rate times
// the sampleSize of the rate's TDB_TimeRecord.
//
// They read the sequence's properties "QN.WorkInPoint", "QN.WorkOutPoint"
// and "QN.EditLine" (signed 64-bit ticks); a missing one is position 0. No
// exception leaves them. Any thread; no state, no lock of their own.
#pragma once

#include <cstdint>

namespace ML {

// 0 with both positions written; -1, outputs untouched, when the ID names no
// timeline suite object with a live sequence; -1 when the sequence has no
// property interface or another failure happens (an in point written before
// it stays written).
int32_t GetWorkArea(int32_t inCallbackInstanceID, int32_t* outInPoint, int32_t* outOutPoint);
// The sequence's legacy time base; 0 and 0 when there is none or it cannot
// be converted.
void GetSequenceTimeBase(int32_t inCallbackInstanceID, uint32_t* outScale, int32_t* outSampleSize);
// The edit line's position; 0 when the sequence has none, -1 on failure (as
// for GetWorkArea).
int32_t GetEditLine(int32_t inCallbackInstanceID);

}  // namespace ML

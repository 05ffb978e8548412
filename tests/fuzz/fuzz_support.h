#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace zelvaro::fuzz {

// Once per process, from LLVMFuzzerInitialize: the QCoreApplication that timers, threads and posted events need, and
// silent logging (a message per input would slow fuzzing to the pace of the terminal).
void startQt();

// The input as bytes of their own: Qt may keep them, and a raw view would lack the terminating zero Qt promises.
QByteArray bytes(const uint8_t* data, size_t size);

// Ends the run when a property of the code under test does not hold; libFuzzer saves the input that broke it.
void check(bool holds, const char* property);

}  // namespace zelvaro::fuzz

#include "kernel/process/KernelExceptionFilter.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "kernel/process/KernelLog.h"
#include "platform/ExceptionCodes.h"

// The messages are kept as the system wrote them; the system code page here is UTF-8.
const char* KernelExceptionFormat(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "存储保护异常，错误代码：%x";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "数据类型未对齐异常，错误代码：%x";
    case EXCEPTION_BREAKPOINT: return "中断异常，错误代码：%x";
    case EXCEPTION_SINGLE_STEP: return "单步中断异常，错误代码：%x";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "数组越界异常，错误代码：%x";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW: return "浮点数计算异常，错误代码：%x";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "被0除异常，错误代码：%x";
    case EXCEPTION_INT_OVERFLOW: return "数据溢出异常，错误代码：%x";
    case EXCEPTION_IN_PAGE_ERROR: return "页错误异常，错误代码：%x";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "非法指令异常，错误代码：%x";
    case EXCEPTION_STACK_OVERFLOW: return "堆栈溢出异常，错误代码：%x";
    case EXCEPTION_INVALID_HANDLE: return "无效句病异常，错误代码：%x";
    default: break;
    }
    if ((code & 0x20000000u) != 0)
        return "用户自定义的软件异常，错误代码：%x";
    return "其它异常，错误代码：%x";
}

int KernelExceptionFilter(DWORD code)
{
    // The format is one of the fixed texts above, never outside text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    KernelLog::Error(KernelExceptionFormat(code), code);
#pragma GCC diagnostic pop
    return EXCEPTION_EXECUTE_HANDLER;
}

void FormatKernelExceptionMessage(DWORD code, char* out, size_t size)
{
    if (size == 0)
        return;
    const char* format = KernelExceptionFormat(code);
    size_t at = 0;
    for (const char* p = format; *p != '\0' && at + 1 < size; ++p) {
        if (p[0] == '%' && p[1] == 'x') {
            char digits[8];
            int count = 0;
            DWORD rest = code;
            do {
                digits[count++] = "0123456789abcdef"[rest & 0xF];
                rest >>= 4;
            } while (rest != 0 && count < 8);
            while (count > 0 && at + 1 < size)
                out[at++] = digits[--count];
            ++p;
            continue;
        }
        out[at++] = *p;
    }
    out[at] = '\0';
}

namespace {

// Appends text at *at within size (async-signal-safe).
void Append(char* out, size_t size, size_t* at, const char* text)
{
    for (; *text != '\0' && *at + 1 < size; ++text)
        out[(*at)++] = *text;
    out[*at] = '\0';
}

void AppendNumber(char* out, size_t size, size_t* at, int value)
{
    char digits[12];
    int count = 0;
    unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && count < 11);
    char text[12];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    Append(out, size, at, text);
}

}  // namespace

void KernelFaultHook(DWORD code, int signal)
{
    char message[128];
    FormatKernelExceptionMessage(code, message, sizeof message);
    KernelLog::ErrorUnlocked(message);
    char line[256];
    size_t at = 0;
    line[0] = '\0';
    Append(line, sizeof line, &at, "VexaKernel: stopped by a fault: ");
    Append(line, sizeof line, &at, message);
    Append(line, sizeof line, &at, " (killed by signal ");
    AppendNumber(line, sizeof line, &at, signal);
    Append(line, sizeof line, &at, ")\n");
    ssize_t written = ::write(STDERR_FILENO, line, at);
    (void)written;
}

void KernelTerminateHandler()
{
    std::exception_ptr current = std::current_exception();
    if (current) {
        char message[128];
        FormatKernelExceptionMessage(CPP_EXCEPTION_CODE, message, sizeof message);
        // The log's lock may be held by this very thread, if the throw came from inside a write.
        KernelLog::ErrorUnlocked(message);
        std::string what = "an exception of unknown type";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        std::fprintf(stderr, "VexaKernel: stopped by a fault: %s, an exception nothing caught: %s (killed by signal %d)\n",
                     message, what.c_str(), SIGABRT);
        std::fflush(stderr);
        // Logged once: the abort that follows ends the process without another line.
        platform::AbortUnreported();
    }
    std::abort();
}

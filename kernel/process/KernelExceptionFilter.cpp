#include "kernel/process/KernelExceptionFilter.h"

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

void KernelFaultHook(DWORD code)
{
    char message[128];
    FormatKernelExceptionMessage(code, message, sizeof message);
    KernelLog::ErrorUnlocked(message);
}

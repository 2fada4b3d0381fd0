/*
 * Rethrows the exception being handled to sort it by type, std::bad_alloc before its base
 * std::exception.
 */
#include "convert/exception_reason.h"

#include <exception>
#include <new>

std::string CaughtExceptionReason() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unexpected error";
    }
}

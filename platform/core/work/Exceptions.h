// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Failures carry their message text as 8-bit bytes; whoever shows them decides how to decode.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

class EStreamError : public Exception { using Exception::Exception; };

class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(std::string_view fileName);
};

class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(std::string_view fileName);
};

class EReadError : public EStreamError {
public:
    EReadError();
};

class EWriteError : public EStreamError {
public:
    EWriteError();
    // The old bytes of a file written in place could not be put back: they are in this copy.
    explicit EWriteError(std::string_view keptCopy);
};

class EOutOfResources : public Exception { using Exception::Exception; };

class EListError : public Exception { using Exception::Exception; };

// A failure's message as the failure box shows it: a full stop is appended unless the text is
// empty or already ends in a character at or below '.' (a full stop, space, ')', ',', '-').
std::string MessageWithFullStop(std::string_view message);

// The text of a failure for want of memory.
inline constexpr const char* OutOfMemoryText = "Out of memory.";

// The failure box's text for the exception being handled; call it only inside a catch block.
// Every front end takes its failure texts from here. None for a cancel (EAbort): that is no
// failure. It needs no memory for "Out of memory.".
std::optional<std::string> CurrentFailureText() noexcept;

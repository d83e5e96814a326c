// SPDX-License-Identifier: Apache-2.0
// Opens a file into a chunk tree the way the handler does: Input opened for
// reading, the file name, size and option flags set, then one Read of the
// root with the record for the whole file.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "riff/Riff_Base.h"
#include "util/Memory_Source.h"

namespace korvel::test {

struct Read_Options {
    bool Md5_Generate = false;
    bool Accept_NoPadding = false;
    // The size the handler measured, when it differs from the file's size
    // now (a file that shrank after it was opened); Unknown for none.
    uint64_t Stale_Size = Unknown;
    uint64_t Node_Limit = Max_Nodes;
};

// The exception class a read ended with.
enum class Read_Outcome {
    Ok,
    Valid,
    Read_Chunk,
    Read,
    Write,
    Other
};

inline const char* Outcome_Name(Read_Outcome outcome)
{
    switch (outcome) {
    case Read_Outcome::Ok: return "ok";
    case Read_Outcome::Valid: return "exception_invalid_file";
    case Read_Outcome::Read_Chunk: return "exception_read_chunk";
    case Read_Outcome::Read: return "exception_read";
    case Read_Outcome::Write: return "exception_write";
    case Read_Outcome::Other: return "other exception";
    }
    return "?";
}

struct Read_Result {
    std::unique_ptr<korvel::Riff> Root; // the class; korvel::test::Riff builds bytes
    Read_Outcome Outcome = Read_Outcome::Ok;
    std::string What; // what() of the exception, empty without one
    bool Opened = false;
};

// The record the handler passes for the whole file.
inline Riff_Chunk Whole_File_Record(uint64_t file_size)
{
    Riff_Chunk record;
    record.Id = 0;
    record.IsList = true;
    record.Size = file_size;
    record.File_Offset = 0;
    return record;
}

// Reads `path` into a new tree (or, given a source, the bytes that stand for
// it). The four engine exception classes are told apart by their exact
// type; anything else is reported as Other so that a test can fail on it.
inline Read_Result Read_Riff(const std::string& path, const Read_Options& options = {},
                             Byte_Source* source = nullptr)
{
    Read_Result result;
    result.Root = std::make_unique<korvel::Riff>();
    Riff_Global& global = result.Root->Global();
    global.File_Name = path;
    if (source)
        global.Reading = source;
    else if (!global.Input.Open(path, File::Mode::Read))
        return result;
    result.Opened = true;
    global.File_Size = options.Stale_Size != Unknown ? options.Stale_Size : global.Source().Size();
    global.Settings.Accept_NoPadding = options.Accept_NoPadding;
    global.Settings.Md5_Generate = options.Md5_Generate;
    global.Node_Limit = options.Node_Limit;
    try {
        result.Root->Read(Whole_File_Record(global.File_Size));
    } catch (const std::exception& e) {
        result.What = e.what();
        const std::type_info& type = typeid(e);
        if (type == typeid(exception_invalid_file))
            result.Outcome = Read_Outcome::Valid;
        else if (type == typeid(exception_read_chunk))
            result.Outcome = Read_Outcome::Read_Chunk;
        else if (type == typeid(exception_read))
            result.Outcome = Read_Outcome::Read;
        else if (type == typeid(exception_write))
            result.Outcome = Read_Outcome::Write;
        else
            result.Outcome = Read_Outcome::Other;
    } catch (...) {
        result.Outcome = Read_Outcome::Other;
        result.What = "non-standard exception";
    }
    global.Input.Close();
    global.Reading = nullptr;
    return result;
}

} // namespace korvel::test

// Base of parsed answers.
#pragma once

class CResourceObj {
public:
    CResourceObj() = default;
    CResourceObj(const CResourceObj&) = default;
    CResourceObj& operator=(const CResourceObj&) = default;
    virtual ~CResourceObj() = default;
};

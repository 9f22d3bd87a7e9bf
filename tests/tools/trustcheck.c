// Asks WinVerifyTrust about a file's Authenticode signature, as Windows does
// before it runs a downloaded program, and prints the answer as a hex
// HRESULT: 0 when the signature holds (Wine takes any root, so the chain is
// checked elsewhere), 80096010 (TRUST_E_BAD_DIGEST) when the file changed
// after it was signed, 800b0100 (TRUST_E_NOSIGNATURE) when it has none.
//
//   trustcheck FILE
#include <windows.h>
#include <softpub.h>
#include <stdio.h>
#include <wintrust.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    WCHAR path[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, MAX_PATH) == 0) return 2;
    WINTRUST_FILE_INFO file;
    ZeroMemory(&file, sizeof file);
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path;
    WINTRUST_DATA data;
    ZeroMemory(&data, sizeof data);
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
    printf("%08lx\n", (unsigned long)result);
    return 0;
}

// kqdecode: finds sections in any text files and rebuilds the files they carry.
int main() { return 0; }

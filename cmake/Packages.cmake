# Sample packages and their digests (filled in by its module).

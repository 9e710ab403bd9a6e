"""End-to-end harness: stand-in site, Xvfb, recording default handler, program driver."""

#!/usr/bin/env python3
import sys
print("stack report: TODO")
